#!/bin/sh
# Installs the build into a scratch prefix and checks that the desktop entry
# is valid and that the file types map .pmj and .pmg files to Posmeran.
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
echo "install check passed"
