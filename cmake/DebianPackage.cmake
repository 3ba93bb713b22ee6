# cpack -G DEB: a Debian package of the installed program. Its Depends are what the
# executable links (found by dpkg-shlibdeps) and what it loads at run time: Qt's platform
# plugins, and Firebird's embedded engine, which the client library loads as a plugin.
# Qt's TLS plugin comes with libqt6network6 itself; the authorities a server's
# certificate is checked against come from ca-certificates.
set(CPACK_PACKAGE_NAME brivelo)
set(CPACK_PACKAGE_VENDOR "The Brivelo developers")
set(CPACK_PACKAGE_CONTACT "The Brivelo developers <brivelo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "moves mail from POP3 mailboxes into an IMAP4 folder on a schedule")
set(CPACK_PACKAGE_DESCRIPTION
  "Brivelo keeps profiles of one POP3 account and one IMAP4 account and folder each, and moves the mail of every enabled profile on a schedule. A message is deleted from POP3 only after the IMAP4 server confirmed its copy.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The install rules see /usr as their prefix (the menu entry names /usr/bin/brivelo).
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${BRIVELO_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, firebird3.0-server-core, ca-certificates")
# Qt's own texts (message box buttons, file dialogs) in German and French.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, qt6-translations-l10n")
set(CPACK_GENERATOR DEB)
include(CPack)
