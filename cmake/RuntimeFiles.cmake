# The files the application reads at run time, placed in the build folder beside the executables' own folders:
#   share/lumora/                 the resources (information file, catalog), page/ and page-libraries/
#   lib/libonnxruntime.so.1       the model runtime
# The executables find them relative to themselves, never through HOME or the working directory. What comes from the
# download cache of scripts/bootstrap is checked against the checksum pinned in scripts/ on every build, and a file
# removed or changed in the build folder is put back (cmake/PlaceRuntimeFiles.cmake).
set(_runtime_sources "")
set(_runtime_destinations "")
set(_runtime_pinned "")
set(_runtime_pinned_in "")
macro(_lumora_runtime_file source destination pinned pinned_in)
  list(APPEND _runtime_sources "${source}")
  list(APPEND _runtime_destinations "${destination}")
  list(APPEND _runtime_pinned "${pinned}")
  list(APPEND _runtime_pinned_in "${pinned_in}")
endmacro()

file(GLOB _resources LIST_DIRECTORIES false CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/*")
foreach(_resource IN LISTS _resources)
  cmake_path(GET _resource FILENAME _name)
  _lumora_runtime_file("${_resource}" "share/lumora/${_name}" "-" "-")
endforeach()
file(GLOB _page_files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/page/*")
foreach(_page_file IN LISTS _page_files)
  cmake_path(GET _page_file FILENAME _name)
  _lumora_runtime_file("${_page_file}" "share/lumora/page/${_name}" "-" "-")
endforeach()

set(_page_lock "${PROJECT_SOURCE_DIR}/scripts/page-libraries.lock")
file(STRINGS "${_page_lock}" _page_lines REGEX "^[^#]")
foreach(_line IN LISTS _page_lines)
  string(REGEX MATCHALL "[^ \t]+" _fields "${_line}")
  list(LENGTH _fields _count)
  if(NOT _count EQUAL 5)
    message(FATAL_ERROR "scripts/page-libraries.lock: not \"name version integrity file sha256\": ${_line}")
  endif()
  list(GET _fields 0 _name)
  list(GET _fields 1 _version)
  list(GET _fields 3 _file)
  list(GET _fields 4 _sha256)
  cmake_path(GET _file EXTENSION LAST_ONLY _extension)
  _lumora_runtime_file("${LUMORA_DOWNLOAD_CACHE}/page-libraries/${_name}-${_version}${_extension}"
    "share/lumora/page-libraries/${_name}-${_version}${_extension}" "${_sha256}" "scripts/page-libraries.lock")
endforeach()

set(_runtime_sum_file "${PROJECT_SOURCE_DIR}/scripts/model-runtime/libonnxruntime.sha256")
file(STRINGS "${_runtime_sum_file}" _runtime_sum LIMIT_COUNT 1)
string(REGEX MATCH "^[0-9a-f]+" _runtime_sha256 "${_runtime_sum}")
_lumora_runtime_file("${LUMORA_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1" "lib/libonnxruntime.so.1"
  "${_runtime_sha256}" "scripts/model-runtime/libonnxruntime.sha256")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_page_lock}" "${_runtime_sum_file}")

# The list each executable's start-up check compiles in, with each file's SHA-256.
set(LUMORA_RUNTIME_FILES_HEADER "${CMAKE_BINARY_DIR}/generated/BundledRuntimeFiles.hpp")
set(_manifest "${CMAKE_BINARY_DIR}/runtime-files/manifest.cmake")
file(CONFIGURE OUTPUT "${_manifest}" CONTENT [[
set(root "@CMAKE_BINARY_DIR@")
set(header "@LUMORA_RUNTIME_FILES_HEADER@")
set(sources "@_runtime_sources@")
set(destinations "@_runtime_destinations@")
set(pinned "@_runtime_pinned@")
set(pinnedIn "@_runtime_pinned_in@")
]] @ONLY)
list(TRANSFORM _runtime_destinations PREPEND "${CMAKE_BINARY_DIR}/" OUTPUT_VARIABLE _runtime_outputs)
add_custom_target(lumora_runtime_files ALL
  COMMAND "${CMAKE_COMMAND}" -DMANIFEST=${_manifest} -P "${PROJECT_SOURCE_DIR}/cmake/PlaceRuntimeFiles.cmake"
  BYPRODUCTS ${_runtime_outputs} "${LUMORA_RUNTIME_FILES_HEADER}"
  COMMENT "Checking the files the application reads at run time"
  VERBATIM)

# The benchmark of the runtime itself links the build's copy.
add_library(onnxruntime::onnxruntime SHARED IMPORTED)
set_target_properties(onnxruntime::onnxruntime PROPERTIES
  IMPORTED_LOCATION "${CMAKE_BINARY_DIR}/lib/libonnxruntime.so.1"
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_LINK_LIBRARIES onnxruntime::headers)
