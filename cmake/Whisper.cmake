# whisper.cpp and ggml, built from the tree scripts/setup unpacks into third_party/.
# They are built static for the CPU and never get our sanitizer or warning flags; an
# optimised build hardens them as the rest of the program (Hardening.cmake).
set(WHISPER_SOURCE_DIR "${PROJECT_SOURCE_DIR}/third_party/whisper.cpp")
if(NOT EXISTS "${WHISPER_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp is missing from ${WHISPER_SOURCE_DIR}: run scripts/setup first")
endif()

set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_CUDA ${QUELLVOX_GGML_CUDA} CACHE BOOL "" FORCE)
set(GGML_VULKAN ${QUELLVOX_GGML_VULKAN} CACHE BOOL "" FORCE)
set(GGML_BLAS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
if(QUELLVOX_SANITIZE STREQUAL "thread")
  # OpenMP's runtime is invisible to ThreadSanitizer and floods it with false reports.
  set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
endif()

# Whisper is always optimised: an unoptimised decoder makes every test crawl.
set(_quellvox_saved_build_type "${CMAKE_BUILD_TYPE}")
set(CMAKE_BUILD_TYPE Release)
add_subdirectory("${WHISPER_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
set(CMAKE_BUILD_TYPE "${_quellvox_saved_build_type}")
