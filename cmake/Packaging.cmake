# What `cmake --install` puts where a Linux desktop finds it, and the Debian package
# CPack builds of it (`cpack -G DEB` in the build folder).
include(GNUInstallDirs)

install(TARGETS quellvox-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${PROJECT_SOURCE_DIR}/packaging/com.quellvox.desktop.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon in the hicolor theme's sizes, under the name the desktop entry gives.
foreach(size png IN ZIP_LISTS QUELLVOX_HICOLOR_ICON_SIZES QUELLVOX_HICOLOR_ICONS)
  install(FILES "${png}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME com.quellvox.desktop.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quellvox-desktop)
set(CPACK_PACKAGE_VENDOR Quellvox)
set(CPACK_PACKAGE_CONTACT Quellvox)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quellvox Desktop — tray-based local STT service (Whisper)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The shared libraries the program links (GTK, WebKitGTK, libdbusmenu, curl, ...) as
# dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
