# Run after a test program is linked: lists its tests and writes CTEST_FILE,
# which registers one CTest test per test suite (--gtest_filter=Suite.*).
#
# One process per suite, not per test: each sanitized test program takes a
# tenth of a second or more to start and end, which over thousands of tests
# cost more than many suites take to run.
#
# The suites named in ISOLATED are registered one test per process, as
# "Suite.Test": their tests check what a process does once in its life.
#
# Takes -D TEST_EXECUTABLE=... -D CTEST_FILE=... -D WORKING_DIRECTORY=...
#       -D TEST_ENVIRONMENT=... (one NAME=VALUE) -D TIMEOUT=... (seconds the
#       listing may take) -D ISOLATED=Suite,Suite,...
cmake_minimum_required(VERSION 3.25)

execute_process(
  COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  TIMEOUT ${TIMEOUT}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  file(REMOVE "${CTEST_FILE}")
  message(FATAL_ERROR "${TEST_EXECUTABLE} --gtest_list_tests failed (${result}):\n${output}${errors}")
endif()

# Names hold no brackets or semicolons; the comments of parameterised tests
# may, and would break the list.
string(REGEX REPLACE "[][;]" "" output "${output}")
string(REPLACE "\n" ";" lines "${output}")
string(REPLACE "," ";" isolated "${ISOLATED}")
set(script "")
macro(register name filter)
  string(APPEND script
    "add_test([==[${name}]==] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " ENVIRONMENT [==[${TEST_ENVIRONMENT}]==])\n")
endmacro()
set(suite "")
foreach(line IN LISTS lines)
  # A suite's line starts at the first column ("Suite." or "Typed/0.  # TypeParam = int");
  # its tests' lines are indented ("  Test" or "  Case/0  # GetParam() = 1").
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST isolated)
      register("${suite}" "${suite}.*")
    endif()
  elseif(suite IN_LIST isolated AND line MATCHES "^  ([^ ]+)")
    register("${suite}.${CMAKE_MATCH_1}" "${suite}.${CMAKE_MATCH_1}")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${TEST_EXECUTABLE} lists no tests")
endif()
file(WRITE "${CTEST_FILE}" "${script}")
