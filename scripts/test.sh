#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite.
# Usage: scripts/test.sh [--sanitize]
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
dir=$(./scripts/build.sh "$@" | tail -n 1)
cd "$dir"
ctest --output-on-failure -j2
