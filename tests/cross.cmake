# SPDX-License-Identifier: MIT
# The tests of a cross build, such as Windows under wine: each program runs
# through CMAKE_CROSSCOMPILING_EMULATOR (set by the toolchain file), and
# only the tests that make sense there are registered: the engine tests and
# the second reading's (one run of each whole binary: starting the emulator
# per test case would take minutes), the engine from static initialisers,
# the fuzz replay (fuzz/CMakeLists.txt), the command-line table, the corpus
# test on POSIX targets, and, given a build of this project for the build
# machine in SGFREFLOW_NATIVE_BUILD, the standard streams (with that build's
# test helpers), a comparison with that build's output on real records and
# on the Windows cases, and on Windows sgfreflow-files against that build's.
#
# GoogleTest comes from the target's own libraries where CMake finds them,
# or else is built here from Debian's sources (/usr/src/googletest, package
# googletest) with the cross compiler.

set(SGFREFLOW_NATIVE_BUILD "" CACHE PATH
  "A build of this project for the build machine, for the tests that compare with it")
set(SGFREFLOW_GTEST_SOURCE /usr/src/googletest CACHE PATH
  "GoogleTest's sources, built for the target when it has no GoogleTest of its own")
set(SGFREFLOW_CORPUS_DIR "${PROJECT_SOURCE_DIR}/../shared/corpus" CACHE PATH
  "Folder of real records")
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  message(WARNING "No CMAKE_CROSSCOMPILING_EMULATOR: the tests of this cross build are left out")
  return()
endif()

# run-PROGRAM: a program of this build under the emulator, for the shell
# tests (run-sgfreflow, and on Windows run-sgfreflow-files and
# run-windows_helper).
set(emulator "")
foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
  string(APPEND emulator " '${word}'")
endforeach()
function(sgfreflow_runner target)
  set(runner ${CMAKE_CURRENT_BINARY_DIR}/run-${target})
  set(draft ${CMAKE_CURRENT_BINARY_DIR}/runner.tmp/run-${target})
  file(WRITE ${draft}
    "#!/bin/sh\n# ${target} of this cross build, run through the emulator.\n"
    "exec${emulator} '$<TARGET_FILE:${target}>' \"$@\"\n")
  file(GENERATE OUTPUT ${draft}.generated INPUT ${draft})
  add_custom_command(OUTPUT ${runner}
    COMMAND ${CMAKE_COMMAND} -E copy ${draft}.generated ${runner}
    COMMAND chmod +x ${runner}
    DEPENDS ${draft}.generated VERBATIM)
  add_custom_target(${target}_runner ALL DEPENDS ${runner})
endfunction()
sgfreflow_runner(sgfreflow)
set(runner ${CMAKE_CURRENT_BINARY_DIR}/run-sgfreflow)

find_package(GTest QUIET)
if(NOT GTest_FOUND AND EXISTS ${SGFREFLOW_GTEST_SOURCE}/CMakeLists.txt)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SGFREFLOW_GTEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
  set(GTest_FOUND ON)
endif()
if(GTest_FOUND)
  add_executable(engine_test engine_test.cpp)
  target_link_libraries(engine_test PRIVATE reflow sgfreflow_test_support sgfreflow_warnings GTest::gtest
    GTest::gtest_main)
  target_compile_definitions(engine_test PRIVATE SGFREFLOW_TEST_SIMD="${SGFREFLOW_SIMD}"
    $<$<BOOL:${SGFREFLOW_X86_64}>:SGFREFLOW_TEST_X86_64>)
  add_test(NAME engine_test COMMAND engine_test)
  set_tests_properties(engine_test PROPERTIES TIMEOUT 600)
  # The second reading on this processor's kernels; its corpus tests are
  # the native build's.
  add_executable(verify_test verify_test.cpp)
  target_link_libraries(verify_test PRIVATE reflow sgfreflow_test_support sgfreflow_warnings
    GTest::gtest GTest::gtest_main)
  target_compile_definitions(verify_test PRIVATE SGFREFLOW_TEST_CORPUS_DIR="")
  add_test(NAME verify_test COMMAND verify_test --gtest_filter=-ReflowVerifyCorpus.*)
  set_tests_properties(verify_test PROPERTIES TIMEOUT 300)
else()
  message(WARNING "GoogleTest not found for the target nor in ${SGFREFLOW_GTEST_SOURCE}: "
    "the engine tests are left out")
endif()

add_executable(static_init_test static_init_test.cpp)
target_link_libraries(static_init_test PRIVATE reflow sgfreflow_warnings)
add_test(NAME static_init_test COMMAND static_init_test)

add_test(NAME cli_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/cli_test.sh ${runner})
set_tests_properties(cli_test PROPERTIES TIMEOUT 300)

if(SGFREFLOW_NATIVE_BUILD)
  set(native ${SGFREFLOW_NATIVE_BUILD})
  # The standard streams: io_test with the native build's helpers (the
  # read errors of a pseudo-terminal only where the target is a POSIX
  # system).
  set(pty ${native}/tests/pty_stdin)
  if(WIN32)
    set(pty skip)
  endif()
  add_test(NAME io_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/io_test.sh ${runner} ${pty}
      ${native}/tests/nonblock_pipe ${SGFREFLOW_CORPUS_DIR})
  set_tests_properties(io_test PROPERTIES TIMEOUT 600)
  # The same bytes, statuses and messages as the native build on a sample
  # of real records and on the cases that text-mode streams would break.
  add_test(NAME native_compare_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/native_compare_test.sh ${runner}
      ${native}/sgfreflow ${SGFREFLOW_CORPUS_DIR})
  set_tests_properties(native_compare_test PROPERTIES TIMEOUT 600)
  # sgfreflow-files on Windows against the native build's: trees of
  # records, --check, --diff and git's long-running filter give the same
  # bytes, lists, statuses and messages; and what only Windows has: paths
  # as UTF-16 and long ones, the hidden attribute, read-only records, a
  # record held open by another program, Ctrl-C.
  if(WIN32)
    add_executable(windows_helper support/windows_helper.cpp)
    target_link_libraries(windows_helper PRIVATE sgfreflow_warnings)
    sgfreflow_runner(sgfreflow-files)
    sgfreflow_runner(windows_helper)
    add_test(NAME files_windows_test
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/files_windows_test.sh
        ${CMAKE_CURRENT_BINARY_DIR}/run-sgfreflow-files ${native}/sgfreflow-files
        ${native}/sgfreflow ${CMAKE_CURRENT_BINARY_DIR}/run-windows_helper)
    set_tests_properties(files_windows_test PROPERTIES TIMEOUT 600)
  endif()
else()
  message(STATUS "SGFREFLOW_NATIVE_BUILD not set: io_test, native_compare_test and "
    "files_windows_test left out")
endif()

# The corpus test, where the target has POSIX's process calls: the program
# on every record of SGFREFLOW_CROSS_CORPUS_DIR, from a file and a pipe, at
# several limits, checked against the rules' model. Each run starts the
# emulator, so CI gives it a sample of the records.
if(NOT WIN32)
  set(SGFREFLOW_CROSS_CORPUS_DIR "${SGFREFLOW_CORPUS_DIR}" CACHE PATH
    "Folder of real records run by corpus_test under the emulator")
  find_package(Threads REQUIRED)
  add_executable(corpus_test corpus_test.cpp)
  target_link_libraries(corpus_test PRIVATE sgfreflow_test_support sgfreflow_warnings Threads::Threads)
  # The model of the rules takes the engine's constants from its header.
  target_include_directories(corpus_test PRIVATE ${PROJECT_SOURCE_DIR}/include)
  add_test(NAME corpus_test COMMAND corpus_test ${runner} ${SGFREFLOW_CROSS_CORPUS_DIR})
  set_tests_properties(corpus_test PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)
endif()
