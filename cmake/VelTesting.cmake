# vel_add_test(NAME <target> SOURCES <files...> [LABELS <labels...>] [LIBS <libs...>]
#              [LOCAL_GATEWAY_PORT] [TSAN] [NO_MAIN])
# One GoogleTest executable registered as one CTest test. TSAN marks it for the
# ThreadSanitizer tree that scripts/test builds beside the normal one. LOCAL_GATEWAY_PORT marks
# a suite that binds the local gateway's fixed port (18789) on loopback: see VEL_TEST_NETNS.
find_package(GTest REQUIRED)

set_property(GLOBAL PROPERTY VEL_TSAN_TARGETS "")

# Suites on the local gateway's fixed port each run in a network namespace of their own
# (testing/netns-run: `unshare --net`, only a loopback of its own), so that they run side by side
# instead of taking turns on one port. That needs the right to make namespaces (root, as CI
# runs); without it they take turns under one CTest lock. Suites labelled `registry` reach the
# npm registry, which a namespace with only a loopback cannot, so they keep the machine's network
# and the lock: a suite in a namespace of its own never meets them on the port.
if(NOT DEFINED VEL_TEST_NETNS)
  execute_process(COMMAND unshare --net true RESULT_VARIABLE vel_netns_rc OUTPUT_QUIET ERROR_QUIET)
  find_program(VEL_IP_PROGRAM ip PATHS /usr/sbin /sbin)
  if(vel_netns_rc EQUAL 0 AND VEL_IP_PROGRAM)
    set(vel_netns_default ON)
  else()
    set(vel_netns_default OFF)
  endif()
  set(VEL_TEST_NETNS ${vel_netns_default} CACHE BOOL
      "Run the suites on the local gateway's port each in a network namespace of its own")
endif()

# The library headers nearly every suite includes (GoogleTest, JSON, Asio, fmt and the standard
# library), compiled once per build tree into one precompiled header that every suite reuses,
# instead of parsed again in each of its batches: about a fifth of a suite's compile time. Only
# the suites' own sources see it; the program's sources are compiled without.
option(VEL_TEST_PCH "Precompile the suites' common library headers once per build tree" ON)
if(VEL_TEST_PCH)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/vel_test_pch.cpp CONTENT "// the suites' precompiled header\n")
  add_library(vel_test_pch OBJECT ${CMAKE_BINARY_DIR}/vel_test_pch.cpp)
  target_link_libraries(vel_test_pch PRIVATE vel_test_support GTest::gtest GTest::gmock)
  # Compiled as its users are: most of them get -pthread through the libraries they link
  # (GLib's compile flags), and a header built with other macros is not used.
  target_compile_options(vel_test_pch PRIVATE -pthread $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_precompile_headers(vel_test_pch PRIVATE
    <algorithm> <atomic> <chrono> <condition_variable> <expected> <filesystem> <fstream> <functional>
    <future> <map> <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread>
    <utility> <variant> <vector>
    <boost/asio/any_io_executor.hpp> <boost/asio/as_tuple.hpp> <boost/asio/awaitable.hpp>
    <boost/asio/co_spawn.hpp> <boost/asio/detached.hpp> <boost/asio/io_context.hpp>
    <boost/asio/ip/tcp.hpp> <boost/asio/post.hpp> <boost/asio/steady_timer.hpp>
    <boost/asio/this_coro.hpp> <boost/asio/use_awaitable.hpp> <boost/asio/write.hpp>
    <fmt/format.h> <gmock/gmock.h> <gtest/gtest.h> <nlohmann/json.hpp> <spdlog/spdlog.h>)
endif()

# vel_use_test_pch(<target>): the suites' precompiled header for a target of test code.
function(vel_use_test_pch target)
  if(TARGET vel_test_pch)
    target_precompile_headers(${target} REUSE_FROM vel_test_pch)
    target_compile_options(${target} PRIVATE -pthread)
  endif()
endfunction()

function(vel_add_test)
  cmake_parse_arguments(T "TSAN;NO_MAIN;LOCAL_GATEWAY_PORT" "NAME" "SOURCES;LABELS;LIBS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vel_test_support GTest::gtest GTest::gmock)
  # g++ 12 reports std::optional members of aggregate test tables as maybe-uninitialized
  # (a known false positive of that release at -O2).
  target_compile_options(${T_NAME} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  vel_use_test_pch(${T_NAME})
  if(NOT T_NO_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  set(command ${T_NAME} --gtest_brief=1)
  set(own_netns OFF)
  if(T_LOCAL_GATEWAY_PORT AND VEL_TEST_NETNS AND NOT "registry" IN_LIST T_LABELS)
    set(own_netns ON)
    set(command ${PROJECT_SOURCE_DIR}/testing/netns-run $<TARGET_FILE:${T_NAME}> --gtest_brief=1)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${command})
  if(T_TSAN)
    list(APPEND T_LABELS tsan)
    set_property(GLOBAL APPEND PROPERTY VEL_TSAN_TARGETS ${T_NAME})
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
  # CTest starts the costliest first, by the times of the last run when it has them and by
  # COST on a fresh tree: the suites on a real gateway or a real window take minutes where the
  # others take seconds, and starting them first keeps a slow one from ending the run alone.
  if("realgw" IN_LIST T_LABELS OR "gui" IN_LIST T_LABELS OR T_LOCAL_GATEWAY_PORT)
    set_tests_properties(${T_NAME} PROPERTIES COST 60)
  endif()
  if(T_LOCAL_GATEWAY_PORT AND NOT own_netns)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK gateway_port_18789)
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
