# The Debian package of the Linux client (scripts/package-deb.sh): the program and its data/
# folder under /usr/lib/vexa-client, a starter in /usr/bin, a desktop entry and icon. Library
# dependencies come from dpkg-shlibdeps; what is loaded at run time (the fonts) is named here.
# The reference exam server stays out. Nothing is installed under /etc or the users' homes, so
# `apt remove` leaves the students' data and the school's preset file alone.

include(GNUInstallDirs)
# The package's prefix is /usr (CPack's default for DEB).
set(VEXA_DEB_PROGRAM_DIR /usr/lib/vexa-client)
get_filename_component(_vexa_source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

install(TARGETS vexa_client RUNTIME DESTINATION lib/vexa-client COMPONENT client)
install(TARGETS app camera LIBRARY DESTINATION lib/vexa-client/data COMPONENT client)
install(DIRECTORY ${_vexa_source}/assets/ DESTINATION lib/vexa-client/data/assets
        COMPONENT client)
configure_file(${_vexa_source}/packaging/debian/vexa-client.in ${CMAKE_BINARY_DIR}/packaging/vexa-client @ONLY)
install(PROGRAMS ${CMAKE_BINARY_DIR}/packaging/vexa-client DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
install(FILES ${_vexa_source}/packaging/debian/vexa-client.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT client)
install(FILES ${_vexa_source}/assets/images/app_logo.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME vexa-client.png COMPONENT client)
configure_file(${_vexa_source}/packaging/windows/build-settings.txt.in
               ${CMAKE_BINARY_DIR}/packaging/build-settings.txt @ONLY)
install(FILES ${_vexa_source}/packaging/debian/server-address.example ${CMAKE_BINARY_DIR}/packaging/build-settings.txt
              ${_vexa_source}/docs/panduan-lab.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vexa-client COMPONENT client)
# The guide's pictures, where its relative links look for them.
install(DIRECTORY ${_vexa_source}/docs/images/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vexa-client/images
        COMPONENT client FILES_MATCHING PATTERN "*.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vexa-client)
set(CPACK_PACKAGE_VENDOR VEXA)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Klien ujian sekolah untuk server ujian Lumora")
set(CPACK_PACKAGE_DESCRIPTION "Klien ujian terkunci untuk laboratorium komputer sekolah. Alamat server\
 sekolah untuk semua pengguna dapat diatur di /etc/vexa-client/server-address.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "VEXA <it@vexa.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-inter, fonts-material-design-icons-iconfont")
set(CPACK_COMPONENTS_ALL client)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_MONOLITHIC_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
