# Installing as a Linux desktop program: the executable, its resources, the desktop entry, the
# icons, the AppStream metadata, the copyright file and changelog, and a Debian package made by
# CPack from the same rules.
include(GNUInstallDirs)

# The desktop entry, the metadata and the icon all carry this name.
set(QUILLORA_APP_ID "example.zandrovex.Quillora")
set(QUILLORA_RELEASE_DATE "2026-12-13" CACHE STRING "Release date of this version (YYYY-MM-DD)")

# The installed program finds its resources relative to its own folder, so the tree can be
# moved (DESTDIR, a package) as a whole.
set(QUILLORA_INSTALL_RESOURCESDIR "${CMAKE_INSTALL_DATADIR}/quillora/resources")
file(RELATIVE_PATH _quillora_bin_to_resources
  "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_DATADIR}/quillora/resources")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/platform/Bundle.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUILLORA_INSTALLED_RESOURCES="${_quillora_bin_to_resources}")

# Likewise the reader of the desktop's proxy settings.
file(RELATIVE_PATH _quillora_bin_to_libexec
  "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBEXECDIR}/quillora")
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/platform/DesktopProxyReader.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QUILLORA_INSTALLED_LIBEXEC="${_quillora_bin_to_libexec}")

install(TARGETS Quillora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillora-proxy-reader RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quillora)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${QUILLORA_INSTALL_RESOURCESDIR})

# ---- desktop entry and AppStream metadata ----
if(QUILLORA_STAGE_CODE LESS 3)
  set(QUILLORA_RELEASE_TYPE "development")
else()
  set(QUILLORA_RELEASE_TYPE "stable")
endif()
configure_file(${CMAKE_SOURCE_DIR}/packaging/quillora.desktop.in
  ${CMAKE_BINARY_DIR}/packaging/${QUILLORA_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/quillora.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${QUILLORA_APP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${QUILLORA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${QUILLORA_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# ---- the package's copyright file and changelog, where Debian keeps them ----
string(SUBSTRING "${QUILLORA_RELEASE_DATE}" 0 4 QUILLORA_RELEASE_YEAR)
execute_process(COMMAND date -u -R -d "${QUILLORA_RELEASE_DATE}"
  OUTPUT_VARIABLE QUILLORA_RELEASE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
# -9n: best compression and no name or time stamp inside, as Debian asks of a changelog.
find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND ${GZIP_PROGRAM} -9n -c ${CMAKE_BINARY_DIR}/packaging/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillora)

# ---- icons, drawn from the program's mark by the picture drawer ----
find_package(Qt6 REQUIRED COMPONENTS Svg)
target_link_libraries(quillora-pictures PRIVATE Qt6::Svg)
set(QUILLORA_ICON_SIZES 16 22 24 32 48 64 128 256 512)
set(_quillora_icons "${CMAKE_BINARY_DIR}/icons/hicolor/scalable/apps/${QUILLORA_APP_ID}.svg")
foreach(size ${QUILLORA_ICON_SIZES})
  list(APPEND _quillora_icons "${CMAKE_BINARY_DIR}/icons/hicolor/${size}x${size}/apps/${QUILLORA_APP_ID}.png")
endforeach()
add_custom_command(OUTPUT ${_quillora_icons}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:quillora-pictures> --icons ${CMAKE_BINARY_DIR}/icons ${QUILLORA_APP_ID}
  DEPENDS quillora-pictures
  COMMENT "Drawing the desktop icons")
add_custom_target(quillora_icons ALL DEPENDS ${_quillora_icons})
install(DIRECTORY ${CMAKE_BINARY_DIR}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# ---- the Debian package: cpack -G DEB ----
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillora")
set(CPACK_PACKAGE_VENDOR "Zandrovex")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client of the Zandrovex audio sample store")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION
  "Quillora signs in to the Zandrovex store, browses its catalogue of audio\nsample products, plays their demos, redeems download codes and downloads\nthe product files.")
set(CPACK_PACKAGE_CONTACT "Zandrovex <${QUILLORA_SUPPORT_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLORA_SITE_HOST}")
# The libraries the program links are worked out from the executable; the demo player's
# GStreamer elements are loaded at run time, so no library names them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
# The desktop's proxy settings are read through libproxy, loaded at run time, and its plugins:
# GNOME's and KDE's settings, and the runner of a PAC file. Without them the program goes direct
# unless the environment names a proxy.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "libproxy1v5, libproxy1-plugin-gsettings, libproxy1-plugin-kconfig, libproxy1-plugin-webkit")
include(CPack)

# ---- the installed tree, checked by tst_install ----
if(BUILD_TESTING AND TARGET tst_install)
  # Loaded into the installed program to see its main window and the pictures it reads.
  add_library(quillora-installprobe MODULE ${CMAKE_SOURCE_DIR}/tests/install/installprobe.cpp)
  target_link_libraries(quillora-installprobe PRIVATE Qt6::Widgets ${CMAKE_DL_LIBS})
  set_target_properties(quillora-installprobe PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(tst_install PRIVATE Qt6::Svg)
  target_compile_definitions(tst_install PRIVATE
    QUILLORA_APP_ID="${QUILLORA_APP_ID}"
    QUILLORA_BUILD_DIR="${CMAKE_BINARY_DIR}"
    QUILLORA_SITE="${QUILLORA_SITE_HOST}"
    QUILLORA_PROBE="$<TARGET_FILE:quillora-installprobe>"
    CMAKE_COMMAND="${CMAKE_COMMAND}"
    CPACK_COMMAND="${CMAKE_CPACK_COMMAND}")
  add_dependencies(tst_install Quillora quillora_resources quillora_icons quillora-installprobe)
endif()
