# vel_add_test(NAME <target> SOURCES <files...> [LABELS <labels...>] [LIBS <libs...>]
#              [RESOURCE_LOCK <name>] [TSAN] [NO_MAIN])
# One GoogleTest executable registered as one CTest test. TSAN marks it for the
# ThreadSanitizer tree that scripts/test builds beside the normal one.
find_package(GTest REQUIRED)

set_property(GLOBAL PROPERTY VEL_TSAN_TARGETS "")

function(vel_add_test)
  cmake_parse_arguments(T "TSAN;NO_MAIN" "NAME;RESOURCE_LOCK" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vel_test_support GTest::gtest GTest::gmock)
  # g++ 12 reports std::optional members of aggregate test tables as maybe-uninitialized
  # (a known false positive of that release at -O2).
  target_compile_options(${T_NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  if(NOT T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  if(T_TSAN)
    list(APPEND T_LABELS tsan)
    set_property(GLOBAL APPEND PROPERTY VEL_TSAN_TARGETS ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
  if(T_RESOURCE_LOCK)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
  endif()
endfunction()

# vel_add_test_folders(<folder>...)
# Adds each named subfolder of the current source folder (a group of suites with its own
# CMakeLists.txt). A named folder without one (renamed, say) and a folder with one that is not
# named both stop the configure step: no group of suites is ever skipped unnoticed.
function(vel_add_test_folders)
  set(named ${ARGN})
  file(GLOB entries LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(entry IN LISTS entries)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${entry}/CMakeLists.txt AND NOT entry IN_LIST named)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${entry} has suites but is not named in vel_add_test_folders")
    endif()
  endforeach()
  foreach(dir IN LISTS named)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt is missing (was the folder renamed?)")
    endif()
    add_subdirectory(${dir})
  endforeach()
endfunction()
