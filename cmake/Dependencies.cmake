find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Boost 1.81 REQUIRED)
find_package(CURL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(NGHTTP2 REQUIRED IMPORTED_TARGET libnghttp2)
pkg_check_modules(LIBPCI REQUIRED IMPORTED_TARGET libpci)
# The desktop shell: GTK 3 for the application and the XEmbed tray, WebKitGTK for the
# settings window, libdbusmenu for the StatusNotifierItem's menu.
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
if(QUELLVOX_BUILD_TESTS OR QUELLVOX_BUILD_BENCH)
  # The benchmarks share the tests' support code.
  find_package(GTest REQUIRED)
endif()
if(QUELLVOX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
# The application context: the settings page is carried brotli-compressed; its build
# tools hash the page's script (GLib) and read the icon pictures (gdk-pixbuf).
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET GLOBAL libbrotlienc libbrotlidec)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET GLOBAL glib-2.0)
pkg_check_modules(GDK_PIXBUF REQUIRED IMPORTED_TARGET GLOBAL gdk-pixbuf-2.0)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
