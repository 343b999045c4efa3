# plimbo_module(NAME DIR [DEPS ...] [TEST_DEPS ...])
#
# Makes the static library NAME from every .cpp under DIR that is not a test
# (*_test.cpp), and, when DIR holds tests, the test program NAME_tests from the
# *_test.cpp files, registered with CTest. Headers are included from the
# repository root ("platform/core/main_loop.h").

# The headers that every test program includes, compiled once for all of them
# (the test programs take the precompiled form as their first include).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/test_pch.cpp CONTENT "// The test programs' precompiled header is made with this file.\n")
add_library(plimbo_test_pch OBJECT ${CMAKE_BINARY_DIR}/test_pch.cpp)
target_link_libraries(plimbo_test_pch PRIVATE GTest::gtest GTest::gmock)
target_precompile_headers(plimbo_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <filesystem> <fstream> <functional> <map>
  <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <unordered_map> <utility>
  <variant> <vector>)

function(plimbo_module name dir)
  cmake_parse_arguments(M "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(sources "")
  set(tests "")
  foreach(f IN LISTS all_sources)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND tests "${f}")
    else()
      list(APPEND sources "${f}")
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
    plimbo_test_program(${name}_tests)
  endif()
endfunction()

# plimbo_test_program(TARGET)
#
# What every test program shares: the precompiled header, the unity build and
# the registration of its tests. Its files are compiled eight to a unit
# (CMake's unity build): a test file spends most of its compile time on the
# same headers and templates as its neighbours, so the test programs build in
# less than half the time.
# Files of one program therefore share a translation unit: names in their
# anonymous namespaces must differ, and helpers several files need live in a
# test support header. (GCC takes the included files for headers and warns of
# test classes whose fixture has internal linkage; that is how they are meant.)
function(plimbo_test_program target)
  target_precompile_headers(${target} REUSE_FROM plimbo_test_pch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  # A process for each test: a test's calls still on their way when it ends
  # must not reach the next test.
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "PLIMBO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# plimbo_gcc12_variant_moves(FILE ...)
#
# GCC 12 takes some moves of a platform::Value (a std::variant) for reads of an
# unset one once it optimises: a false -Wmaybe-uninitialized from inside the
# standard headers, gone in GCC 13. The files where it fires are named here,
# in their folder's CMakeLists.txt; every other file keeps the warning.
function(plimbo_gcc12_variant_moves)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Wno-maybe-uninitialized)
  endif()
endfunction()
