# The program serves a port, so an optimised build compiles and links everything in it,
# whisper.cpp and ggml included, with the hardening flags Debian 12 builds its packages
# with (dpkg-buildflags with hardening=+all): fortified libc calls, the stack protector
# and full RELRO with immediate binding.
# Position-independent executables are Debian's compiler default, as for dpkg-buildflags.
#
# The sanitizer and fuzz builds go without: _FORTIFY_SOURCE swaps the libc calls that
# AddressSanitizer and ThreadSanitizer intercept for checked forms that they do not all
# intercept, so errors there would pass them by, and ASan's own stack checks do the
# protector's job more thoroughly. Debug builds go without as well: _FORTIFY_SOURCE
# needs optimisation. Those builds are for testing and are never packaged.
set(QUELLVOX_HARDENING OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$" AND QUELLVOX_SANITIZE STREQUAL ""
   AND NOT QUELLVOX_FUZZ)
  set(QUELLVOX_HARDENING ON)
endif()

if(QUELLVOX_HARDENING)
  add_compile_options(-D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
