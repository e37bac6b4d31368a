# What `cmake --install` puts where a Linux desktop finds it, and the Debian package
# CPack builds of it (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)
include(DebianCopyright)

install(TARGETS quellvox-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${PROJECT_SOURCE_DIR}/packaging/com.quellvox.desktop.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon in the hicolor theme's sizes, under the name the desktop entry gives.
foreach(size png IN ZIP_LISTS QUELLVOX_HICOLOR_ICON_SIZES QUELLVOX_HICOLOR_ICONS)
  install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.quellvox.desktop.png)
endforeach()

set(CPACK_PACKAGE_NAME quellvox-desktop)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(QUELLVOX_PACKAGE_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

# The package's documents: the copyright notices and licences of what the program carries
# compiled in, and the Debian changelog, whose latest entry is this package's version.
set(QUELLVOX_PACKAGE_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
set(QUELLVOX_PACKAGING_DIR "${CMAKE_BINARY_DIR}/packaging")
quellvox_debian_copyright("${QUELLVOX_PACKAGING_DIR}/copyright")
set(changelog "${PROJECT_SOURCE_DIR}/packaging/changelog")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${changelog}")
file(STRINGS "${changelog}" changelog_head LIMIT_COUNT 1)
if(NOT changelog_head MATCHES "^${CPACK_PACKAGE_NAME} \\(${QUELLVOX_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "The latest entry of ${changelog} is not version ${QUELLVOX_PACKAGE_VERSION}")
endif()
execute_process(COMMAND gzip -9n -c "${changelog}" OUTPUT_FILE "${QUELLVOX_PACKAGING_DIR}/changelog.Debian.gz"
                COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${QUELLVOX_PACKAGING_DIR}/copyright" "${QUELLVOX_PACKAGING_DIR}/changelog.Debian.gz"
        DESTINATION ${QUELLVOX_PACKAGE_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VENDOR Quellvox)
# No contact address is published; the maintainer field names the maker alone.
set(CPACK_PACKAGE_CONTACT Quellvox)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quellvox Desktop — tray-based local STT service (Whisper)")
set(CPACK_PACKAGE_DESCRIPTION [=[
Quellvox Desktop turns speech into text on this computer: web pages and
local programs stream microphone audio to its local HTTP and WebSocket
server on 127.0.0.1:19800 and get the words back as text with timings.
Nothing leaves the machine.

It runs Whisper models with whisper.cpp, keeps one of them loaded and
downloads the ones picked from a catalogue of nine. A tray icon opens its
settings window, which shows the service's state and the hardware and
manages the models, the recognition language, the graphics device and
auto-start.]=])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries the program links (GTK, WebKitGTK, libdbusmenu, curl, ...) as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The settings page and the window title are Korean: without a font with Hangul they
# show blanks and boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum | fonts-noto-cjk")
set(CPACK_STRIP_FILES ON)
include(CPack)
