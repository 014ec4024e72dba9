#!/bin/sh
# Installs what is missing, builds, and runs the whole test suite.
# Usage: scripts/test.sh [--sanitize]
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
dir=$(./scripts/build.sh "$@" | tail -n 1)
cd "$dir"
# Qt keeps a few process-lifetime allocations; leaks are not what the
# sanitizer run looks for.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
ctest --output-on-failure -j2
