#!/usr/bin/env bash
# Checks what an operator installs: the manual pages with groff's warnings
# on, the Debian package's file list, and the package installed with apt
# (when this runs as root or with sudo), then removed again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

for page in man/*.1; do
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$out" ] || { echo "$page: $out" >&2; exit 1; }
done
echo "manual pages: no groff warnings"

rm -rf build/package
cmake --workflow --preset package >/dev/null
deb=$(ls build/package/zem-upgrade_*.deb)
want='./usr/
./usr/bin/
./usr/bin/oldtocur
./usr/bin/prvtocur
./usr/bin/zemdump
./usr/share/
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/oldtocur.1.gz
./usr/share/man/man1/prvtocur.1.gz
./usr/share/man/man1/zemdump.1.gz'
got=$(dpkg-deb -c "$deb" | awk '{print $6}')
if [ "$got" != "$want" ]; then
  echo "unexpected package contents:" >&2
  diff <(echo "$want") <(echo "$got") >&2 || true
  exit 1
fi
echo "package $deb: the expected $(echo "$got" | wc -l) entries"

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
    echo "not root and no sudo: the package is not installed here"
    exit 0
  fi
  sudo="sudo -n"
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "./$deb" >/dev/null
trap 'DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y zem-upgrade >/dev/null' EXIT
work=$(mktemp -d)
cp examples/sample-1.0x/*.ZEM "$work"/
(cd "$work" && /usr/bin/oldtocur </dev/null >/dev/null)
/usr/bin/zemdump --check "$work/USERS.ZEM"
if command -v man >/dev/null; then man -w oldtocur prvtocur zemdump >/dev/null; fi
rm -rf "$work"
echo "package installed with apt, run from /usr/bin, and removed"
