# Install layout and the Debian package.
#
#   lib/cgi-bin/msg.exe                 the program, run by the web server as CGI
#   share/velmora/web/                  style.css, lib/site.js, images/*.png
#   share/velmora/deploy/               lighttpd, apache and nginx configurations
#   share/doc/velmora/README.md
#   MSG_CONFIG_FILE                     the sample settings, when that path is
#                                       under /etc (else share/velmora/msg.conf)
#
# The package is built with the settings path that its layout uses:
#   cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DMSG_TESTS=OFF \
#         -DMSG_CONFIG_FILE=/etc/velmora/msg.conf
#   cmake --build build-deb --target msg && (cd build-deb && cpack -G DEB)
# (deploy/build-deb does exactly this.)

install(TARGETS msg RUNTIME DESTINATION lib/cgi-bin)

set(VELMORA_SHARE share/velmora)
install(FILES ${CMAKE_SOURCE_DIR}/web/style.css DESTINATION ${VELMORA_SHARE}/web)
install(FILES ${CMAKE_SOURCE_DIR}/web/lib/site.js DESTINATION ${VELMORA_SHARE}/web/lib)
install(FILES ${CMAKE_SOURCE_DIR}/web/images/folder.png ${CMAKE_SOURCE_DIR}/web/images/file.png
        DESTINATION ${VELMORA_SHARE}/web/images)
foreach(server lighttpd apache nginx)
  install(FILES ${CMAKE_SOURCE_DIR}/deploy/${server}/velmora.conf
          DESTINATION ${VELMORA_SHARE}/deploy/${server})
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION share/doc/velmora)

# The settings go where the program looks for them, so an installed package
# works once its data directory exists. Only a path under /etc is a place a
# package may own; any other build ships the file as a sample.
set(VELMORA_CONFFILES "")
if(MSG_CONFIG_FILE MATCHES "^/etc/.+")
  get_filename_component(velmora_config_dir "${MSG_CONFIG_FILE}" DIRECTORY)
  get_filename_component(velmora_config_name "${MSG_CONFIG_FILE}" NAME)
  install(FILES ${CMAKE_SOURCE_DIR}/deploy/msg.conf DESTINATION ${velmora_config_dir}
          RENAME ${velmora_config_name})
  set(VELMORA_CONFFILES "${MSG_CONFIG_FILE}")
else()
  install(FILES ${CMAKE_SOURCE_DIR}/deploy/msg.conf DESTINATION ${VELMORA_SHARE})
endif()

set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGE_CONTACT "Velmora developers <velmora@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "web message board that runs as a CGI program")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmora is a small web message board: a tree of folders and boards,\n"
    "messages and replies, search and sign-up. It runs as one CGI program\n"
    "under lighttpd, Apache httpd or nginx with fcgiwrap, and keeps its state\n"
    "in CSV files in one data directory.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lighttpd | apache2 | nginx, fcgiwrap")
if(VELMORA_CONFFILES)
  # Marks the settings as a conffile, so a site's edits survive upgrades.
  file(WRITE ${CMAKE_BINARY_DIR}/debian/conffiles "${VELMORA_CONFFILES}\n")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/conffiles)
endif()

# A package whose program looks for its settings outside /etc would read a
# file the package does not ship; refuse to build it.
set(VELMORA_PACKAGE_CONFIG "${MSG_CONFIG_FILE}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_project.cmake.in
               ${CMAKE_BINARY_DIR}/cpack_project.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_project.cmake)

include(CPack)
