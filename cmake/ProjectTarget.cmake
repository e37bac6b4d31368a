# Flags every target of our own gets: warnings (errors with QUELLVOX_WERROR, in every
# build type; format strings that are not literals are errors always, as in Debian's
# builds) and the chosen sanitizers.
set(QUELLVOX_WARNING_FLAGS -Wall -Wextra -Wformat -Werror=format-security)
if(QUELLVOX_WERROR)
  list(APPEND QUELLVOX_WARNING_FLAGS -Werror)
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
