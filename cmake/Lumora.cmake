# Warnings as errors on our own code only.
function(lumora_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    # g++ 12 reports false positives of these two only when optimising.
    $<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict -Wno-error=maybe-uninitialized>)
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
endfunction()

# A GoogleTest executable made of every .cpp below the given folders of tests/.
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
  lumora_warnings(${name})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "LUMORA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT 300)
endfunction()
