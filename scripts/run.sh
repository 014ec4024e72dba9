#!/bin/sh
# Installs what is missing, builds, and starts Posmeran on the sample
# project, with a local capture server on 127.0.0.1:10025 that writes every
# message it receives into samples/outbox/. The server stops with Posmeran.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh >/dev/null
cd samples
/usr/bin/python3 ../scripts/capture_smtp.py 10025 outbox &
capture=$!
trap 'kill "$capture" 2>/dev/null || true' EXIT INT TERM
../build/src/app/posmeran "$@" sample.pmj
