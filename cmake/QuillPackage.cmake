# `make package`: a Debian package of the installed program. Its dependencies come from
# the shared libraries the binary links (dpkg-shlibdeps), never from a typed list: the
# history's libsqlite3-0 among them, from when the binary links quill_history.
include(GNUInstallDirs)

# Debian wants the copyright file, and the changelog and manual page compressed
# reproducibly.
set(desktop ${PROJECT_SOURCE_DIR}/src/res/desktop)
set(gzipped)
foreach(doc changelog quill.1)
    set(out ${PROJECT_BINARY_DIR}/${doc}.gz)
    add_custom_command(OUTPUT ${out} COMMAND gzip -9nc ${desktop}/${doc} > ${out}
        DEPENDS ${desktop}/${doc} VERBATIM)
    list(APPEND gzipped ${out})
endforeach()
add_custom_target(quill_docs ALL DEPENDS ${gzipped})
install(FILES ${desktop}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quill)
install(FILES ${PROJECT_BINARY_DIR}/quill.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quill)
set(CPACK_PACKAGE_VENDOR Brennick)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brennick <quill@brennick.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "serverless messenger for the local network")
# The summary is the synopsis line; this is the text below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tessaly finds the other copies on the local network by broadcast and
exchanges messages, sealed and password-locked envelopes and attachments with
them peer to peer, without a server. It lives in the notification area and
offers a D-Bus interface for scripts.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The windows and the tray menu speak Chinese: without a CJK font they are boxes.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei | fonts-noto-cjk")
# A Wayland session runs the program natively with the platform plugin. The message sound
# library is opened when a sound plays (without it the program beeps), so the binary does
# not link it and it is named here.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, libcanberra0")
include(CPack)
