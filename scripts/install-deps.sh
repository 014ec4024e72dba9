#!/bin/sh
# Installs every Debian package Posmeran needs to build, run and test.
# Idempotent and non-interactive; run as root (or through sudo).
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config clang-format clang-tidy git
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-multimedia-dev
  libgl-dev fonts-dejavu-core
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-aiosmtpd libgmime-3.0-dev
  postfix
  xvfb xauth
  ccache
  mdbtools-dev libfreexl-dev pxlib-dev libsqlite3-dev
  libqt6sql6-odbc unixodbc-dev odbcinst libsqliteodbc odbc-postgresql postgresql
  python3-dbfread python3-xlrd
  libssl-dev openssl qtkeychain-qt6-dev dovecot-core python3-cryptography
  qt6-networkauth-dev
  clang libclang-rt-14-dev
  shared-mime-info desktop-file-utils
  libmd4c-dev libmd4c-html0-dev
  liborcus-dev python3-openpyxl python3-odf
  dpkg-dev fakeroot file lintian appstream help2man librsvg2-bin
"

SUDO=""
if [ "$(id -u)" != "0" ]; then SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -z "$missing" ]; then
  exit 0
fi

echo "Installing:$missing"
export DEBIAN_FRONTEND=noninteractive
# Postfix is wanted only for its smtp-sink and smtp-source tools: never
# configure or start its mail daemon.
echo "postfix postfix/main_mailer_type select No configuration" | $SUDO debconf-set-selections
# Servers that come with packages (PostgreSQL, Dovecot) are started only by
# the tests that need them, as private instances: keep their package
# scripts from starting the system's own copies.
policy=/usr/sbin/policy-rc.d
made_policy=""
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
  $SUDO chmod 755 "$policy"
  made_policy=1
  trap '$SUDO rm -f "$policy"' EXIT
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends $missing
if [ -n "$made_policy" ]; then $SUDO rm -f "$policy"; fi
