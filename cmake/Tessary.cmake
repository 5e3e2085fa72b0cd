# Project-wide helpers: warnings for our own code and the test registration.

# Warnings apply to the code we write, never to generated or third-party code.
function(tessary_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

# tessary_add_test(name SOURCES a.cpp b.cpp LIBRARIES lib1 lib2)
# Each test program is one GoogleTest executable whose cases ctest sees one by one.
function(tessary_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  tessary_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
