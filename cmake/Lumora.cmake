# Headers most files include, compiled once per target: parsing them took a large share of the build.
set(LUMORA_COMMON_HEADERS
  <nlohmann/json.hpp>
  <algorithm> <chrono> <filesystem> <functional> <map> <memory> <mutex> <optional> <string> <string_view> <thread>
  <vector>)

# Warnings as errors on our own code only.
function(lumora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    # g++ 12 reports false positives of these only when optimising.
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=maybe-uninitialized -Wno-error=stringop-overflow
    -Wno-error=array-bounds>
    # g++ 12 reports an overflow or an overlap on every `"literal" + std::string(...)` it inlines, where its own
    # headers rule both out: the address sanitizer of the test build checks these at run time.
    "$<$<AND:$<NOT:$<CONFIG:Debug>>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-stringop-overflow;-Wno-array-bounds;-Wno-restrict>")
endfunction()

# A static library made of every .cpp below the given folders (relative to src/).
# Folders own their files, so adding a file needs no edit here.
function(lumora_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE_DIRS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    cmake_path(SET folder NORMALIZE "${PROJECT_SOURCE_DIR}/src/${dir}/")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${dir}/")
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    set(sources "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  lumora_warnings(${name})
  lumora_shared_precompiled_headers(${name} lumora_library_pch HEADERS ${LUMORA_COMMON_HEADERS})
endfunction()

# The first target of a kind compiles the precompiled headers and the others reuse them: compiling them takes about
# 20 s of processor time per target in the sanitizer build. Their flags match: every target has the same options and
# warnings, and a definition the headers do not read does not matter (-Winvalid-pch makes a mismatch an error).
# A target that reuses them waits for the whole owner target, so the owner is either the first, small library or,
# with OWNER_LIBS, a target of its own that only compiles them.
function(lumora_shared_precompiled_headers target kind)
  cmake_parse_arguments(ARG "" "" "HEADERS;OWNER_LIBS" ${ARGN})
  get_property(owner GLOBAL PROPERTY ${kind})
  if(NOT owner AND ARG_OWNER_LIBS)
    set(owner ${kind})
    add_library(${owner} OBJECT "${PROJECT_SOURCE_DIR}/cmake/empty.cpp")
    target_link_libraries(${owner} PRIVATE ${ARG_OWNER_LIBS})
    lumora_warnings(${owner})
    target_precompile_headers(${owner} PRIVATE ${ARG_HEADERS})
    set_property(GLOBAL PROPERTY ${kind} ${owner})
  endif()
  if(owner)
    target_precompile_headers(${target} REUSE_FROM ${owner})
  else()
    target_precompile_headers(${target} PRIVATE ${ARG_HEADERS})
    set_property(GLOBAL PROPERTY ${kind} ${target})
  endif()
endfunction()

# A GoogleTest executable made of every .cpp below the given folders of tests/, run by CTest in shards: each shard
# is one process that runs every N-th case of the binary (GoogleTest sharding through GTEST_TOTAL_SHARDS and
# GTEST_SHARD_INDEX), so the start-up of a large sanitizer binary is paid once per shard instead of once per case.
# A failing shard prints the binary's output, where each failed case appears by its full name.
# To run one case: <build>/tests/<name> --gtest_filter='Suite.Case'; one binary: ctest -R '^<name>/'.
function(lumora_test name)
  cmake_parse_arguments(ARG "" "" "DIRS;EXCLUDE_DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    cmake_path(SET folder NORMALIZE "${PROJECT_SOURCE_DIR}/tests/${dir}/")
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${folder}*.cpp")
    list(APPEND sources ${found})
  endforeach()
  foreach(dir IN LISTS ARG_EXCLUDE_DIRS)
    list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/tests/${dir}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} lumora_test_support GTest::gmock GTest::gtest_main)
  # Tests read the resources, page libraries and model runtime from the build folder, as the application does.
  add_dependencies(${name} lumora_runtime_files)
  lumora_warnings(${name})
  # Half of the compile time of a test file is spent on these headers.
  lumora_shared_precompiled_headers(${name} lumora_test_pch HEADERS <gmock/gmock.h> <gtest/gtest.h> ${LUMORA_COMMON_HEADERS}
    OWNER_LIBS lumora_test_support GTest::gmock)

  # Any count runs every case once; the count only spreads the work over the cores.
  lumora_count_test_cases(cases ${sources})
  math(EXPR shards "(${cases} + ${LUMORA_TEST_CASES_PER_SHARD} - 1) / ${LUMORA_TEST_CASES_PER_SHARD}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test "${name}/${number}of${shards}")
    add_test(NAME "${test}" COMMAND ${name})
    set_tests_properties("${test}" PROPERTIES
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      ENVIRONMENT "LUMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      LABELS "${name}"
      TIMEOUT ${LUMORA_TEST_TIMEOUT}
      # The shards of the largest binaries start first, so that no long shard is left for the end of a run.
      COST ${shards})
    # A page test drives a headless browser of several processes: counted as two cores, fewer run side by side and
    # none starves the others' browsers into not answering.
    if(name STREQUAL "ui_tests" OR name STREQUAL "platform_tests")
      set_tests_properties("${test}" PROPERTIES PROCESSORS 2)
    endif()
  endforeach()
endfunction()

# How many cases a shard gets. Sized so that on 8 cores the shards spread over the cores while the start-up of each
# process (about 1-2 s for a sanitizer binary of the application) stays a small part of the run; scripts/test sizes
# it by the cores it has.
set(LUMORA_TEST_CASES_PER_SHARD 20 CACHE STRING "Test cases per CTest shard of a test binary")
# Real seconds a shard may run before CTest stops it; a hung case then shows as the last one started in its output.
set(LUMORA_TEST_TIMEOUT 600 CACHE STRING "Time-out of one CTest shard, in seconds")

# The cases written in the given sources (a parameterised case counts once), enough to size the shards.
function(lumora_count_test_cases out)
  set(count 0)
  foreach(source IN LISTS ARGN)
    file(STRINGS "${source}" found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
    list(LENGTH found n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  set(${out} ${count} PARENT_SCOPE)
endfunction()
