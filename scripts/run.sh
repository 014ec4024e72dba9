#!/bin/sh
# Installs what is missing, builds, and starts Posmeran in the sample
# project's folder.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh >/dev/null
cd samples
exec ../build/src/app/posmeran "$@"
