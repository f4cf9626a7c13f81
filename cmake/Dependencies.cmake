# Third-party libraries: Debian packages found through CMake or pkg-config, and the inputs that
# scripts/setup.sh fetched into .deps (whisper.cpp source, ONNX Runtime, the Silero model).

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS url)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(GTest REQUIRED)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)

foreach(input whisper.cpp onnxruntime/include silero/silero_vad_legacy.onnx)
  if(NOT EXISTS ${QUORIX_DEPS_DIR}/${input})
    message(FATAL_ERROR "${QUORIX_DEPS_DIR}/${input} is missing: run scripts/setup.sh first")
  endif()
endforeach()

# whisper.cpp and ggml, built in-tree and static. Their warnings and flags stay their own.
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
add_subdirectory(${QUORIX_DEPS_DIR}/whisper.cpp ${CMAKE_BINARY_DIR}/third_party/whisper.cpp EXCLUDE_FROM_ALL SYSTEM)

# ONNX Runtime 1.29: a prebuilt shared library whose SONAME is libonnxruntime.so.1. It is copied next to
# the programs' lib/ folder so build/bin/* find it through their RUNPATH.
set(QUORIX_ORT_LIB ${CMAKE_BINARY_DIR}/lib/libonnxruntime.so.1)
configure_file(${QUORIX_DEPS_DIR}/onnxruntime/lib/libonnxruntime.so.1 ${QUORIX_ORT_LIB} COPYONLY)
add_library(onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(onnxruntime PROPERTIES
  IMPORTED_LOCATION ${QUORIX_ORT_LIB}
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${QUORIX_DEPS_DIR}/onnxruntime/include)
set(CMAKE_BUILD_RPATH "${CMAKE_BINARY_DIR}/lib")
