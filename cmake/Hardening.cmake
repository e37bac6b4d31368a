# The program serves a port, so an optimised build compiles and links everything in it,
# whisper.cpp and ggml included, with the flags Debian builds its packages with
# (dpkg-buildflags with hardening=+all): fortified libc calls, stack protector and
# stack-clash probes, control-flow protection and full RELRO with immediate binding.
# Position-independent executables are Debian's compiler default, as for dpkg-buildflags.
#
# The sanitizer and fuzz builds go without: _FORTIFY_SOURCE swaps the libc calls that
# AddressSanitizer and ThreadSanitizer intercept for checked forms that they do not all
# intercept, so errors there would pass them by, and ASan's own stack checks do the
# protector's job more thoroughly. Debug builds go without as well: _FORTIFY_SOURCE
# needs optimisation. Those builds are for testing and are never packaged.
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)

set(QUELLVOX_HARDENING OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND QUELLVOX_SANITIZE STREQUAL ""
   AND NOT QUELLVOX_FUZZ)
  set(QUELLVOX_HARDENING ON)
endif()

if(QUELLVOX_HARDENING)
  set(QUELLVOX_HARDENING_COMPILE_FLAGS -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  # Stack-clash probes and CET's control-flow protection where the compiler and the
  # architecture have them.
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "QUELLVOX_HAS${flag}" has_flag)
    check_c_compiler_flag(${flag} ${has_flag}_C)
    check_cxx_compiler_flag(${flag} ${has_flag}_CXX)
    if(${has_flag}_C AND ${has_flag}_CXX)
      list(APPEND QUELLVOX_HARDENING_COMPILE_FLAGS ${flag})
    endif()
  endforeach()
  add_compile_options(${QUELLVOX_HARDENING_COMPILE_FLAGS})
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
