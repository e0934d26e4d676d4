# Run by the build (cmake -DMANIFEST=... -P): places each file listed in the manifest that RuntimeFiles.cmake made,
# checks those with a pinned checksum, and writes the list with each file's SHA-256 into a header. A file whose
# source and copy are as they were at the last run is not hashed again: the model runtime alone is 40 MB.
include("${MANIFEST}")

# Size and modification time: what tells this run that a file changed since the last.
function(signature path out)
  if(EXISTS "${path}")
    file(SIZE "${path}" size)
    file(TIMESTAMP "${path}" time "%s" UTC)
    set(${out} "${size}:${time}" PARENT_SCOPE)
  else()
    set(${out} "none" PARENT_SCOPE)
  endif()
endfunction()

set(entries "")
list(LENGTH sources count)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  list(GET sources ${i} source)
  list(GET destinations ${i} relative)
  list(GET pinned ${i} expected)
  list(GET pinnedIn ${i} lock)
  set(destination "${root}/${relative}")
  if(NOT EXISTS "${source}")
    if(expected STREQUAL "-")
      message(FATAL_ERROR "${source} is missing")
    endif()
    message(FATAL_ERROR "${source} is missing from the download cache: run scripts/bootstrap")
  endif()
  string(MAKE_C_IDENTIFIER "${relative}" stampName)
  set(stamp "${root}/runtime-files/${stampName}.stamp")
  signature("${source}" sourceSignature)
  signature("${destination}" destinationSignature)
  set(previous "")
  if(EXISTS "${stamp}")
    file(READ "${stamp}" previous)
  endif()
  if(previous MATCHES "^${sourceSignature} ${destinationSignature} ([0-9a-f]+)$")
    set(sha256 "${CMAKE_MATCH_1}")
  else()
    file(SHA256 "${source}" sha256)
    if(NOT expected STREQUAL "-" AND NOT sha256 STREQUAL expected)
      message(FATAL_ERROR "${source} does not match its checksum in ${lock}: run scripts/bootstrap")
    endif()
    cmake_path(GET destination PARENT_PATH folder)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${source}" "${destination}" ONLY_IF_DIFFERENT)
    signature("${destination}" destinationSignature)
    file(WRITE "${stamp}" "${sourceSignature} ${destinationSignature} ${sha256}")
  endif()
  string(APPEND entries "    { \"${relative}\", \"${sha256}\" },\n")
endforeach()

set(content "// Made by the build (cmake/PlaceRuntimeFiles.cmake): the files the application reads at run time, relative
// to the tree it runs from, with their SHA-256.
#pragma once

#include \"platform/bundle/ApplicationBundle.hpp\"

namespace lumora::generated {

inline constexpr ApplicationBundle::File runtimeFiles[] = {
${entries}};

} // namespace lumora::generated
")
set(current "")
if(EXISTS "${header}")
  file(READ "${header}" current)
endif()
# Rewritten only when it changes, so that the application is not compiled again on every build.
if(NOT current STREQUAL content)
  file(WRITE "${header}" "${content}")
endif()
