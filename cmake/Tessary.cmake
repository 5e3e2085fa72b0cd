# Project-wide helpers: warnings for our own code and the test registration.

# Warnings apply to the code we write, never to generated or third-party code.
function(tessary_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

# Full debug information costs about a quarter of the compile time; generated code,
# JUCE's sources and the tests keep line tables, enough for their backtraces.
function(tessary_lean_debug_info target)
  target_compile_options(${target} PRIVATE -g1)
endfunction()

# tessary_add_test(name SOURCES a.cpp b.cpp LIBRARIES lib1 lib2 [PROPERTIES prop value ...])
# PROPERTIES are ctest properties of every case (RESOURCE_LOCK for a fixed port).
# Each test program is one GoogleTest executable whose cases ctest sees one by one.
function(tessary_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tessary_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} tessary_test_ports GTest::gtest GTest::gmock GTest::gtest_main)
  if(TESSARY_FUZZ)
    # Under the sanitizers of the fuzz build each program runs whole, once: a sanitized
    # process takes about half a second to start, which per case would outweigh the
    # cases. The main build still runs every case in a process of its own. The test
    # code itself is built for speed of building, the libraries it calls are not.
    target_compile_options(${name} PRIVATE -O0 -gline-tables-only)
    add_test(NAME ${name} COMMAND ${name})
    # An undefined-behaviour report ends the program as a failure, as an address or
    # leak report does by itself.
    set_tests_properties(${name} PROPERTIES TIMEOUT 600
                         ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    set_property(GLOBAL APPEND PROPERTY TESSARY_SANITIZED_TESTS ${name})
    return()
  endif()
  # Test code is built for speed of building (about 40 % less); the libraries it calls are
  # optimised as usual.
  target_compile_options(${name} PRIVATE -O1)
  tessary_lean_debug_info(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${ARG_PROPERTIES})
endfunction()
