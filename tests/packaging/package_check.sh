#!/bin/sh
# Checks the Debian package as a user gets it: lintian finds no error, the
# desktop entry and the AppStream metainfo validate, and the programs
# unpacked into a scratch root (dpkg-deb -x), run from a folder far from
# the source tree, print their version, merge the installed sample project,
# open it in the window offscreen and start the window.
# usage: package_check.sh PACKAGE.deb
set -eu
deb=$(realpath "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
work=$scratch/work
mkdir -p "$root" "$work"
fail() { echo "package check: $*" >&2; exit 1; }

# The distribution's checks. Lintian's warnings are listed, not fatal.
lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports an error"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/posmeran.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/com.trevannic.Posmeran.metainfo.xml" \
  >/dev/null || fail "the metainfo does not validate"

# Contents: stripped programs and everything a desktop finds by name.
for f in usr/bin/posmeran usr/bin/posmeran-cli \
         usr/share/man/man1/posmeran.1.gz usr/share/man/man1/posmeran-cli.1.gz \
         usr/share/bash-completion/completions/posmeran-cli \
         usr/share/mime/packages/posmeran.xml \
         usr/share/icons/hicolor/48x48/apps/posmeran.png \
         usr/share/icons/hicolor/scalable/apps/posmeran.svg \
         usr/share/doc/posmeran/copyright \
         usr/share/posmeran/done.wav usr/share/posmeran/posmeran_help.rtf \
         usr/share/posmeran/sample/sample.pmj; do
  [ -e "$root/$f" ] || fail "$f is missing"
done
for b in posmeran posmeran-cli; do
  file "$root/usr/bin/$b" | grep -q ", stripped" || fail "$b is not stripped"
done
dpkg-deb -f "$deb" Depends | grep -q "libqt6core6" || fail "Depends lacks the Qt libraries"

# The installed programs, run from a folder without any of their files.
cd "$work"
cli=$root/usr/bin/posmeran-cli
sample=$root/usr/share/posmeran/sample
"$cli" --version | grep -q "^posmeran-cli (Posmeran) [0-9]" || fail "--version"
"$cli" merge "$sample/sample.pmg" "$sample/sample_list.txt" --record 2 \
  --attachment "$sample/attachments/<<CITY>>.txt" > merged.json
/usr/bin/python3 - merged.json <<'PY' || fail "merge of the installed sample"
import json, os, sys
m = json.load(open(sys.argv[1]))
assert m["to"] == "bob@example.com" and m["cc"] == "ann@example.com", m
assert m["subject"] == "Opening day in Truro", m
assert "Dear Bob Kerrow," in m["body"], m
assert m["attachment"].endswith("/attachments/Truro.txt"), m
assert os.path.isfile(m["attachment"]), m
PY
# The window offscreen: the project opens with its list and template (a
# file it names that cannot be read fails the command), and the program
# itself starts and shows its window.
"$cli" project "$sample/sample.pmj" > project.json || fail "the installed sample does not open"
grep -q "\"listFile\": \"$sample/sample_list.txt\"" project.json || fail "project: $(cat project.json)"
QT_QPA_PLATFORM=offscreen "$root/usr/bin/posmeran" --screenshot window.png "$sample/sample.pmj" \
  || fail "the window did not start"
file window.png | grep -q "PNG image" || fail "no picture of the window"
echo "package check passed: $(basename "$deb")"
