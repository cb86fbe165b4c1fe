# Build speed: unity batches and a faster linker. Included from the top CMakeLists.txt before
# any target; vel_speed_up_all() runs at the end of it and applies the batches (when switched
# on) to every target of the tree, so that new targets get them without a line of their own.
#
#   VEL_UNITY_BUILD=ON     sources in batches (scripts/test turns it on)
#   VEL_UNITY_BATCH_SIZE   sources per batch
#   VEL_LINKER             mold, lld or bfd (default: the first of mold and lld that works)
#
# A target opts out of the batches with set_target_properties(<t> PROPERTIES VEL_NO_UNITY ON).
include_guard(GLOBAL)
include(CheckLinkerFlag)

# Most files of a target parse the same Asio, Beast and JSON headers and instantiate the same
# templates, so a batch costs little more than one of its files: a clean build of the tree on
# two cores takes about half the time. scripts/test builds that way; it stays off for the
# edit-and-rebuild loop, where a changed file would recompile its whole batch. The sources stay
# clean for it: a file's anonymous namespace is shared with the others of its batch, so helpers
# there need names of their own, and `json` always means vel::json (nlohmann's type is `Json`).
# (Precompiled headers were measured too, with g++ 12: no gain, since the files spend their
# time generating code rather than parsing.)
option(VEL_UNITY_BUILD "Compile the sources of a target in batches" OFF)
set(VEL_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch")

# In a batch the sources themselves are included files, and g++ warns (-Wsubobject-linkage)
# about every class of an included file that holds a type of an anonymous namespace, such as a
# coroutine frame holding a lambda; compiled on their own, the same sources draw no warning.
if(VEL_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

# The linker: mold or lld when installed (scripts/setup installs lld) instead of GNU ld, which
# is the slowest of the three at linking the test programs.
set(VEL_LINKER "" CACHE STRING "Linker for -fuse-ld= (empty: mold, else lld, else the default)")
if(NOT VEL_LINKER)
  foreach(ld mold lld)
    check_linker_flag(CXX "-fuse-ld=${ld}" VEL_HAVE_LD_${ld})
    if(VEL_HAVE_LD_${ld})
      set(VEL_LINKER ${ld} CACHE STRING "Linker for -fuse-ld= (empty: mold, else lld, else the default)" FORCE)
      break()
    endif()
  endforeach()
endif()
if(VEL_LINKER AND NOT VEL_LINKER STREQUAL "bfd")
  add_link_options(-fuse-ld=${VEL_LINKER})
endif()

# Unity batches for every target defined under `dir` (default: the whole tree).
function(vel_speed_up_all)
  if(NOT VEL_UNITY_BUILD)
    return()
  endif()
  set(dirs ${ARGN})
  if(NOT dirs)
    set(dirs ${PROJECT_SOURCE_DIR})
  endif()
  while(dirs)
    list(POP_FRONT dirs d)
    get_property(sub DIRECTORY ${d} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${sub})
    get_property(targets DIRECTORY ${d} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      get_target_property(no_unity ${t} VEL_NO_UNITY)
      if(type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|SHARED_LIBRARY|OBJECT_LIBRARY)$" AND NOT no_unity)
        set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VEL_UNITY_BATCH_SIZE})
      endif()
    endforeach()
  endwhile()
endfunction()

# vel_include_layer(<target> <folder> LAYERS <targets of the layers below> DIRS <dirs...>)
# Names a layer for the include-direction check: the files under DIRS (relative to the source
# root) may include "vel/<folder>/…" and the folders of the layers below, transitively. Every
# layer's line goes to <build>/layers.txt (vel_write_layers, at the end of the configure step).
set_property(GLOBAL PROPERTY VEL_LAYER_LINES "")
function(vel_include_layer name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LAYERS;DIRS")
  set(folders "")
  foreach(layer IN LISTS arg_LAYERS)
    get_target_property(folder ${layer} VEL_LAYER_FOLDER)
    if(NOT folder)
      message(FATAL_ERROR "${name}: ${layer} is not a layer (vel_include_layer)")
    endif()
    list(APPEND folders ${folder})
  endforeach()
  set_target_properties(${name} PROPERTIES VEL_LAYER_FOLDER ${dir})
  list(JOIN folders " " folders)
  list(JOIN arg_DIRS " " dirs)
  set_property(GLOBAL APPEND_STRING PROPERTY VEL_LAYER_LINES "${dir}: ${folders} @ ${dirs}\n")
endfunction()

function(vel_write_layers)
  get_property(lines GLOBAL PROPERTY VEL_LAYER_LINES)
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${lines}")
endfunction()
