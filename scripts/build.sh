#!/bin/sh
# Configures and builds Posmeran. Usage: scripts/build.sh [--sanitize]
# The normal build goes to build/, the sanitizer build to build-asan/.
set -eu
cd "$(dirname "$0")/.."
dir=build
flags="-DPOSMERAN_SANITIZE=OFF"
if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags="-DPOSMERAN_SANITIZE=ON -DPOSMERAN_BUILD_BENCH=OFF"
fi
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPOSMERAN_WERROR=ON $flags >&2
cmake --build "$dir" >&2
echo "$dir"
