#!/bin/sh
# Runs clang-tidy (.clang-tidy: checks that find real faults) over every
# source file of src/, with the compile commands of the normal build.
# Any finding is an error. Usage: scripts/check-tidy.sh [BUILD_DIR]
set -eu
cd "$(dirname "$0")/.."
dir="${1:-build}"
if [ ! -f "$dir/compile_commands.json" ]; then
  echo "check-tidy: no $dir/compile_commands.json; run scripts/build.sh first" >&2
  exit 2
fi
# The moc files are generated: only our own sources are checked.
files=$(find src -name '*.cpp' | sort)
jobs=$(nproc)
run-clang-tidy -quiet -p "$dir" -j "$jobs" $files >"$dir/clang-tidy.log" 2>&1 || status=$?
if [ "${status:-0}" != "0" ] || grep -q 'error:\|warning:' "$dir/clang-tidy.log"; then
  grep -A3 'error:\|warning:' "$dir/clang-tidy.log" | head -200 >&2
  echo "check-tidy: findings above (whole log: $dir/clang-tidy.log)" >&2
  exit 1
fi
echo "clang-tidy clean"
