#!/bin/sh
# Builds the libFuzzer targets of fuzz/ with clang (build-fuzz/) and runs
# them on their seed corpus. Usage:
#   scripts/fuzz.sh [SECONDS [TARGET...]]
# Each target runs SECONDS (default 7) with a fresh working corpus seeded
# from fuzz/corpus/<target>/; every target by default. A crash, a sanitizer
# report, a time-out or memory over the limit fails the script; the input is
# left in build-fuzz/findings/. Without clang nothing is done.
set -eu
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not installed (scripts/install-deps.sh), skipped" >&2
  exit 0
fi
seconds=${1:-7}
[ $# -gt 0 ] && shift
CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2
cmake --build build-fuzz >&2
targets="$*"
if [ -z "$targets" ]; then
  targets=$(sed -n 's/^posmeran_fuzz_target(\(.*\))$/\1/p' fuzz/CMakeLists.txt)
fi
mkdir -p build-fuzz/findings
status=0
for t in $targets; do
  work="build-fuzz/work/$t"
  rm -rf "$work"
  mkdir -p "$work"
  seeds="fuzz/corpus/$t"
  [ -d "$seeds" ] || seeds=""
  # The readers of list sources also start from the real files of the suite.
  case $t in
    excel_reader) seeds="$seeds tests/data/xls" ;;
    lotus_reader) seeds="$seeds tests/data/lotus" ;;
    dbf_reader) seeds="$seeds tests/data/dbf" ;;
  esac
  echo "fuzz: $t for ${seconds}s" >&2
  if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "build-fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=65536 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-" \
      "$work" $seeds > "build-fuzz/work/$t.log" 2>&1; then
    tail -n 60 "build-fuzz/work/$t.log" >&2
    echo "fuzz: $t FAILED (input in build-fuzz/findings/)" >&2
    status=1
  else
    grep -a -E '^stat::number_of_executed_units' "build-fuzz/work/$t.log" |
      sed "s/^/fuzz: $t /" >&2
  fi
done
exit $status
