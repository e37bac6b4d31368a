# Flags every target of our own gets: warnings (errors with QUELLVOX_WERROR) and the
# chosen sanitizers.
set(QUELLVOX_WARNING_FLAGS -Wall -Wextra)
if(QUELLVOX_WERROR)
  list(APPEND QUELLVOX_WARNING_FLAGS -Werror)
  # g++ 12 reports two known false positives from inside the standard library once it
  # optimises: -Wrestrict in std::string's append (GCC bug 105651) and
  # -Wmaybe-uninitialized on std::optional members (GCC bug 80635). They stay warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND QUELLVOX_WARNING_FLAGS
         "$<$<NOT:$<CONFIG:Debug>>:-Wno-error=restrict;-Wno-error=maybe-uninitialized>")
  endif()
endif()

set(QUELLVOX_SANITIZER_FLAGS "")
set(QUELLVOX_SANITIZER_WARNINGS "")
if(QUELLVOX_SANITIZE STREQUAL "address")
  set(QUELLVOX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(QUELLVOX_SANITIZE STREQUAL "thread")
  set(QUELLVOX_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
  # Asio's fenced blocks use std::atomic_thread_fence, which g++ warns ThreadSanitizer
  # cannot see; the handlers they order are also ordered by Asio's mutexes.
  set(QUELLVOX_SANITIZER_WARNINGS -Wno-tsan)
elseif(NOT QUELLVOX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "QUELLVOX_SANITIZE must be empty, 'address' or 'thread'")
endif()

function(quellvox_target_defaults target)
  target_compile_options(${target} PRIVATE ${QUELLVOX_WARNING_FLAGS} ${QUELLVOX_SANITIZER_FLAGS}
                         ${QUELLVOX_SANITIZER_WARNINGS})
  target_link_options(${target} PRIVATE ${QUELLVOX_SANITIZER_FLAGS})
endfunction()

# quellvox_library(name SOURCES ... DEPS ...): a static library of one subsystem.
function(quellvox_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  quellvox_target_defaults(${name})
endfunction()
