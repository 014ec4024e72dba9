#!/bin/sh
# Builds the Debian package posmeran_VERSION_ARCH.deb from build/ (made or
# brought up to date as scripts/build.sh does, installed under /usr) and
# prints its path on the last line.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# The package installs under /usr; the manual pages name the data folder
# there. Set on build/'s cache, so only the help text is rebuilt.
if [ -f build/CMakeCache.txt ]; then
  cmake -S . -B build -DCMAKE_INSTALL_PREFIX=/usr >&2
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr >&2
fi
./scripts/build.sh >/dev/null
rm -rf build/package
(cd build && cpack -G DEB >&2)
ls build/package/posmeran_*.deb
