# The Debian package, made by CPack's DEB generator from the install rules:
# scripts/package.sh builds posmeran_VERSION_ARCH.deb from build/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME posmeran)
set(CPACK_PACKAGE_VENDOR "Trevannic Software")
set(CPACK_PACKAGE_CONTACT "Trevannic Software <posmeran@trevannic.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop mail-merge sender")
# The long description below the summary, one string (CPack indents it and
# marks the empty line as Debian's control format wants).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Posmeran loads a mailing list (a delimited text file or a database table),
merges one message template with merge tags such as <<NAME>> into every
record, previews any record's message and sends one message per record
through an SMTP server, with a live status log, an error list, a journal
of who was sent what and sending limits.

posmeran-cli does the same from the command line.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://trevannic.example/software/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the programs link are found by dpkg-shlibdeps. What it
# cannot see are Qt's plugins, loaded at run time: the SQLite driver holds
# every database list; ODBC data sources need the ODBC driver.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-odbc")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
