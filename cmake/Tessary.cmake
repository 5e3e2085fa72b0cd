# Project-wide helpers: warnings for our own code and the test registration.

# Our sources are compiled several to a translation unit: most of each one's compile time
# is spent on the same headers (protobuf's, the schemas', GoogleTest's, JUCE's). A source
# that cannot share a unit (file-local names that clash) sets SKIP_UNITY_BUILD_INCLUSION.
option(TESSARY_UNITY_BUILD "Compile our sources several to a translation unit" ON)
# Sixteen a unit took a ninth less time than eight for the main build on two cores (the
# headers of our engine and its generated schemas are most of a unit's time); the heaviest
# instrumented unit grows from 1.3 to 1.9 GB, which scripts/build-jobs allows for.
set(TESSARY_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per translation unit of a unity build")

# Warnings apply to the code we write, never to generated or third-party code.
function(tessary_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_features(${target} PUBLIC cxx_std_17)
  if(TESSARY_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TESSARY_UNITY_BATCH_SIZE})
    # gcc takes the sources a unit includes for headers, and would warn of every test
    # fixture in an anonymous namespace as if a header declared it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# Full debug information costs about a quarter of the compile time; generated code,
# JUCE's sources and the tests keep line tables, enough for their backtraces.
function(tessary_lean_debug_info target)
  target_compile_options(${target} PRIVATE -g1)
endfunction()

# tessary_add_test(name [GUI] SOURCES a.cpp b.cpp LIBRARIES lib1 lib2 [PROPERTIES prop value ...])
# PROPERTIES are ctest properties of every case (RESOURCE_LOCK for a fixed port).
# Each test program is one GoogleTest executable whose cases ctest sees one by one.
# GUI: a program whose tests need an X display; without one its test environment skips
# them all, saying why, and ctest reports each case skipped.
function(tessary_add_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LIBRARIES;PROPERTIES" ${ARGN})
  if(ARG_GUI)
    list(APPEND ARG_PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]|no X display \\(")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  tessary_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tessary_test_ports GTest::gtest GTest::gmock GTest::gtest_main)
  if(TESSARY_FUZZ OR TESSARY_SANITIZE STREQUAL "thread")
    # Under the sanitizers each program runs whole, once: a sanitized process takes about
    # half a second to start, which per case would outweigh the cases. The main build still
    # runs every case in a process of its own. The test code itself is built for speed of
    # building, the libraries it calls are not.
    target_compile_options(${name} PRIVATE -O0 -gline-tables-only)
    add_test(NAME ${name} COMMAND ${name})
    if(TESSARY_FUZZ)
      # An undefined-behaviour report ends the program as a failure, as an address or
      # leak report does by itself.
      set(sanitizer_options "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    else()
      set(sanitizer_options "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan-suppressions.txt")
    endif()
    set_tests_properties(${name} PROPERTIES TIMEOUT 600 ENVIRONMENT "${sanitizer_options}" ${ARG_PROPERTIES})
    set_property(GLOBAL APPEND PROPERTY TESSARY_SANITIZED_TESTS ${name})
    return()
  endif()
  # Test code is built for speed of building, as in the sanitizer builds: unoptimised, its
  # units compile in a fifth less time than at -O1 (750 against 950 CPU-s for all of them)
  # and the tests run as fast, since the libraries they call are optimised as usual.
  target_compile_options(${name} PRIVATE -O0)
  tessary_lean_debug_info(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
