# Every library comes from Debian's packages (scripts/bootstrap installs them).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(fmt REQUIRED)
find_package(date REQUIRED)
# Beast and Asio (header-only): the WebSocket client and its test peers.
find_package(Boost 1.74 REQUIRED CONFIG COMPONENTS headers)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(POCKETSPHINX REQUIRED IMPORTED_TARGET pocketsphinx)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
# The X11 desktop's hot keys and raw input events, and the microphone through a PulseAudio server.
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xi)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
# Synthetic typing through XTest, the clipboard's owner changes through XFixes, the process that reads it through
# X-Resource, and the focused field of other applications through AT-SPI.
pkg_check_modules(XTST REQUIRED IMPORTED_TARGET xtst)
pkg_check_modules(XFIXES REQUIRED IMPORTED_TARGET xfixes)
pkg_check_modules(XRES REQUIRED IMPORTED_TARGET xres)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2)
# The status icon in the desktop's tray, a StatusNotifierItem made by a helper process under GTK.
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
# Debian's pocketsphinx.pc names /usr/include/sphinxbase, which its packages do not create; keep only real folders.
get_target_property(_pocketsphinx_includes PkgConfig::POCKETSPHINX INTERFACE_INCLUDE_DIRECTORIES)
set(_pocketsphinx_existing "")
foreach(_dir IN LISTS _pocketsphinx_includes)
  if(EXISTS "${_dir}")
    list(APPEND _pocketsphinx_existing "${_dir}")
  endif()
endforeach()
set_target_properties(PkgConfig::POCKETSPHINX PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_pocketsphinx_existing}")
# The reference ARPA reader and writer of the vocabulary decoding tests and benchmarks.
pkg_check_modules(SPHINXBASE REQUIRED IMPORTED_TARGET sphinxbase)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
# The offline diarizer's clustering products and vector routines.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
# Imported audio and video files, read by one media reader of the platform layer.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)

# The download cache of scripts/bootstrap: what Debian does not package (the model runtime, the page's browser
# libraries). The build reads it; the application never does (cmake/RuntimeFiles.cmake places its own copies).
set(_download_cache "$ENV{XDG_CACHE_HOME}")
if(NOT _download_cache)
  set(_download_cache "$ENV{HOME}/.cache")
endif()
set(LUMORA_DOWNLOAD_CACHE "${_download_cache}/lumora" CACHE PATH "The download cache that scripts/bootstrap fills")

# The model runtime: its C API headers for the build; the application loads the library from beside itself.
set(LUMORA_ONNXRUNTIME_DIR "${LUMORA_DOWNLOAD_CACHE}/onnxruntime-1.29.0" CACHE PATH
  "Folder with lib/libonnxruntime.so.1 and include/onnxruntime_c_api.h (made by scripts/bootstrap)")
if(NOT EXISTS "${LUMORA_ONNXRUNTIME_DIR}/lib/libonnxruntime.so.1"
   OR NOT EXISTS "${LUMORA_ONNXRUNTIME_DIR}/include/onnxruntime_c_api.h")
  message(FATAL_ERROR "The model runtime is missing from ${LUMORA_ONNXRUNTIME_DIR}: run scripts/bootstrap")
endif()
add_library(onnxruntime::headers INTERFACE IMPORTED)
set_target_properties(onnxruntime::headers PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${LUMORA_ONNXRUNTIME_DIR}/include")
