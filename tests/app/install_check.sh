#!/bin/sh
# Installs the build into a scratch prefix and checks that the desktop entry
# and the metainfo are valid, that the file types map .pmj and .pmg files to
# Posmeran, and that the icon, manual pages and data are in place.
# usage: install_check.sh BUILD_DIR
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/posmeran"
desktop-file-validate "$prefix/share/applications/posmeran.desktop"
grep -q '^MimeType=.*application/x-posmeran-project;' "$prefix/share/applications/posmeran.desktop"
update-mime-database "$prefix/share/mime" 2>/dev/null
grep -q '^application/x-posmeran-project:\*\.pmj$' "$prefix/share/mime/globs"
grep -q '^application/x-posmeran-message:\*\.pmg$' "$prefix/share/mime/globs"
appstreamcli validate --no-net "$prefix/share/metainfo/com.trevannic.Posmeran.metainfo.xml" >/dev/null
for f in bin/posmeran-cli share/icons/hicolor/256x256/apps/posmeran.png \
         share/man/man1/posmeran-cli.1.gz share/posmeran/posmeran_help.rtf \
         share/posmeran/sample/attachments/Truro.txt; do
  test -e "$prefix/$f"
done
echo "install check passed"
