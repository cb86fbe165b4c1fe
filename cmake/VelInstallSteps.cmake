# The install rules' own steps (cmake/VelInstall.cmake), run inside `cmake --install`: the first
# before anything is placed, the last after everything. They need VEL_INSTALL_APP_DIR and
# VEL_INSTALL_DIRS (the destination folders, relative to the prefix).
#
# The manifest, <prefix>/<app dir>/install-manifest.txt, holds one entry a line, relative to the
# prefix: "file <path>" for each file and link placed, "dir <path>" for each folder the install
# made ("dir ." when it made the prefix itself). An earlier install's entries that are still
# there are kept, so that uninstalling after an update of the install removes both.

# A relative --prefix is taken from the folder cmake runs in, for every rule after this one: the
# desktop entry needs the absolute path of the program.
get_filename_component(CMAKE_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(_vel_root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(_vel_manifest "${_vel_root}/${VEL_INSTALL_APP_DIR}/install-manifest.txt")

# The entries of an earlier install's manifest of `kind` (file or dir) that still exist.
function(_vel_earlier_entries kind out)
  set(found "")
  if(EXISTS "${_vel_manifest}")
    file(STRINGS "${_vel_manifest}" lines REGEX "^${kind} ")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^${kind} " "" path "${line}")
      if(EXISTS "${_vel_root}/${path}" OR IS_SYMLINK "${_vel_root}/${path}")
        list(APPEND found "${path}")
      endif()
    endforeach()
  endif()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(vel_install_begin)
  _vel_earlier_entries(dir made)
  if(NOT IS_DIRECTORY "${_vel_root}")
    list(APPEND made ".")
  endif()
  foreach(dest IN LISTS VEL_INSTALL_DIRS)
    set(path "")
    string(REPLACE "/" ";" parts "${dest}")
    foreach(part IN LISTS parts)
      if(path)
        set(path "${path}/${part}")
      else()
        set(path "${part}")
      endif()
      if(NOT IS_DIRECTORY "${_vel_root}/${path}")
        list(APPEND made "${path}")
      endif()
    endforeach()
  endforeach()
  _vel_earlier_entries(file earlier_files)
  set(_vel_made_dirs "${made}" PARENT_SCOPE)
  set(_vel_earlier_files "${earlier_files}" PARENT_SCOPE)
endfunction()

# The value of the desktop entry's Exec key for the program at `exe`: quoted when the path holds
# a character the key reserves, and escaped as the entry's string values are.
function(_vel_desktop_exec exe out)
  if(exe MATCHES "\n")
    message(FATAL_ERROR "install: the prefix holds a line break: ${exe}")
  endif()
  set(arg "${exe}")
  if(arg MATCHES "[] \t\"'><~|&;$*?#()`[]" OR arg MATCHES "[\\]")
    foreach(c "\\" "\"" "`" "$")
      string(REPLACE "${c}" "\\${c}" arg "${arg}")
    endforeach()
    set(arg "\"${arg}\"")
  endif()
  string(REPLACE "%" "%%" arg "${arg}")
  string(REPLACE "\\" "\\\\" arg "${arg}")
  set(${out} "${arg}" PARENT_SCOPE)
endfunction()

function(vel_install_end desktop_template)
  set(placed "")
  foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
    file(RELATIVE_PATH rel "${_vel_root}" "${file}")
    list(APPEND placed "${rel}")
  endforeach()

  # bin/velmora, relative so that a moved prefix still works.
  set(link "${_vel_root}/bin/velmora")
  message(STATUS "Installing: ${link}")
  file(MAKE_DIRECTORY "${_vel_root}/bin")
  file(REMOVE "${link}")
  file(CREATE_LINK "../${VEL_INSTALL_APP_DIR}/velmora" "${link}" SYMBOLIC)
  list(APPEND placed bin/velmora)

  set(entry "${_vel_root}/share/applications/velmora.desktop")
  message(STATUS "Installing: ${entry}")
  _vel_desktop_exec("${CMAKE_INSTALL_PREFIX}/bin/velmora" VEL_DESKTOP_EXEC)
  file(READ "${desktop_template}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(WRITE "${entry}" "${text}")
  list(APPEND placed share/applications/velmora.desktop)

  list(APPEND placed ${_vel_earlier_files})
  list(REMOVE_DUPLICATES placed)
  list(SORT placed)
  # Of the folders missing at the start, those the install made (the runtime's only with one).
  set(dirs "")
  foreach(path IN LISTS _vel_made_dirs)
    if(IS_DIRECTORY "${_vel_root}/${path}")
      list(APPEND dirs "${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  list(SORT dirs)
  set(lines "")
  foreach(path IN LISTS placed)
    string(APPEND lines "file ${path}\n")
  endforeach()
  foreach(path IN LISTS dirs)
    string(APPEND lines "dir ${path}\n")
  endforeach()
  message(STATUS "Installing: ${_vel_manifest}")
  file(WRITE "${_vel_manifest}" "${lines}")
endfunction()
