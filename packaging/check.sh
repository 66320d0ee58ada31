#!/usr/bin/env bash
# Checks what an operator installs: the manual pages with groff's warnings
# on, the Debian package's file list, lintian's verdict on it, the
# hardening of its programs, and the package installed with apt and run
# (when this runs as root or with sudo, and the package is not installed
# already). The machine is left as it was found: only a package this
# check installed is removed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The pages as installed, rendered from their sources (with the
# conventional build's own rendering, where .ci/run made it).
pages=(man/*.1)
[ -d build/conventional/man ] && pages+=(build/conventional/man/*.1)
for page in "${pages[@]}"; do
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$out" ] || { echo "$page: $out" >&2; exit 1; }
  if command -v mandoc >/dev/null; then
    out=$(mandoc -T lint "$page" 2>&1 || true)
    [ -z "$out" ] || { echo "$page: $out" >&2; exit 1; }
  fi
done
echo "manual pages: no groff or mandoc warnings"

rm -rf build/package
cmake --workflow --preset package >/dev/null
deb=$(ls build/package/zem-upgrade_*.deb)
want='./usr/
./usr/bin/
./usr/bin/oldtocur
./usr/bin/prvtocur
./usr/bin/zemdump
./usr/share/
./usr/share/doc/
./usr/share/doc/zem-upgrade/
./usr/share/doc/zem-upgrade/changelog.Debian.gz
./usr/share/doc/zem-upgrade/changelog.gz
./usr/share/doc/zem-upgrade/copyright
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

# Clones of the same commit give the same bytes, with no SOURCE_DATE_EPOCH
# given (the build takes the commit's time), whatever the builder's umask:
# 0002 is many a user's, 0022 root's (a stricter one masks nothing more:
# the modes are all given).
# The package just built is the one of this builder's umask, where that is
# one of them: only the others are built again, each in a clone.
clones=$(mktemp -d)
umasks=(0002 0022)
for mask in "${umasks[@]}"; do
  if [ "$(umask)" = "$mask" ] && [ -z "${SOURCE_DATE_EPOCH:-}" ] &&
    git diff --quiet HEAD && [ -z "$(git ls-files --others --exclude-standard)" ]; then
    mkdir -p "$clones/$mask/build"
    cp -r build/package "$clones/$mask/build/package"
    continue
  fi
  (umask "$mask" && git clone -q "$top" "$clones/$mask" &&
    cd "$clones/$mask" && env -u SOURCE_DATE_EPOCH \
    cmake --workflow --preset package >/dev/null)
done
first="$clones/${umasks[0]}/build/package"
for mask in "${umasks[@]:1}"; do
  if ! cmp -s "$first"/*.deb "$clones/$mask"/build/package/*.deb; then
    echo "the package built under umask $mask differs from that under ${umasks[0]}:" >&2
    other="$clones/$mask/build/package"
    diff <(ar tv "$first"/*.deb; dpkg-deb -c "$first"/*.deb) \
      <(ar tv "$other"/*.deb; dpkg-deb -c "$other"/*.deb) >&2 || true
    rm -rf "$clones"
    exit 1
  fi
done
rm -rf "$clones"
echo "package: clones of one commit under umask ${umasks[*]} give the same bytes"

# lintian with every tag shown (the informational, pedantic and
# experimental ones, and the overridden), any of which fails the check.
# The package that cpack makes from the conventional build (.ci/run makes
# it in build/conventional) is held to the same, but for the tags of the
# hardening flags that only the package preset gives.
lint() {
  local status=0 report tags
  report=$(lintian --display-info --pedantic --display-experimental \
    --show-overrides "$1" 2>&1) || status=$?
  # Status 1 is a tag of its own, which the lines show; 2, lintian failed.
  if [ "$status" -gt 1 ]; then
    echo "$1: lintian failed ($status): $report" >&2
    exit 1
  fi
  tags=$(echo "$report" | grep -E '^[A-Z]: ' | grep -Ev "$2" || true)
  if [ -n "$tags" ]; then
    echo "$tags" >&2
    echo "$1: lintian reports tags" >&2
    exit 1
  fi
}
lint "$deb" '^$'
echo "lintian on $deb, every tag shown: none"
for conventional in build/conventional/zem-upgrade_*.deb; do
  [ -f "$conventional" ] || continue
  got=$(dpkg-deb -c "$conventional" | awk '{print $6}')
  if [ "$got" != "$want" ]; then
    echo "$conventional: unexpected package contents:" >&2
    diff <(echo "$want") <(echo "$got") >&2 || true
    exit 1
  fi
  lint "$conventional" \
    '^I: zem-upgrade: hardening-no-(bindnow|fortify-functions) \[usr/bin/[a-z]+\]$'
  echo "lintian on $conventional, every tag shown: none but those of hardening"
done

# PIE, full RELRO and immediate binding, as Debian's hardening gives.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for program in oldtocur prvtocur zemdump; do
  elf="$unpacked/usr/bin/$program"
  readelf -h "$elf" | grep -q 'Type: *DYN' &&
    readelf -lW "$elf" | grep -q GNU_RELRO &&
    readelf -d "$elf" | grep -q BIND_NOW ||
    { echo "$program: not PIE with RELRO and BIND_NOW" >&2; exit 1; }
done
echo "programs: PIE, RELRO, BIND_NOW"

if dpkg-query -W -f '${Status}' zem-upgrade 2>/dev/null | grep -q installed; then
  echo "zem-upgrade is installed already: it is neither replaced nor removed"
  exit 0
fi
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null || ! sudo -n true 2>/dev/null; then
    echo "not root and no sudo: the package is not installed here"
    exit 0
  fi
  sudo="sudo -n"
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "./$deb" >/dev/null
trap 'rm -rf "$unpacked" "${work:-}"
      DEBIAN_FRONTEND=noninteractive $sudo apt-get remove -y zem-upgrade >/dev/null' EXIT
work=$(mktemp -d)
cp examples/sample-1.0x/*.ZEM "$work"/
(cd "$work" && /usr/bin/oldtocur </dev/null >/dev/null)
/usr/bin/zemdump --check "$work/USERS.ZEM"
if command -v man >/dev/null; then man -w oldtocur prvtocur zemdump >/dev/null; fi
echo "package installed with apt, run from /usr/bin, and removed"
