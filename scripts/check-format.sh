#!/bin/sh
# Fails when a C++ source is not clang-format clean.
set -eu
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
