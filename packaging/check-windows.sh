#!/usr/bin/env bash
# Checks the Windows release as an operator gets it: the zip unpacked into
# a fresh folder, every text file with CR LF line ends, the pages of the
# Windows texts without a warning, and, under Wine,
# the plan, oldtocur on the sample installation and the check of its
# result, run with nothing but what the zip holds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --workflow --preset windows-package >/dev/null
zip=$(ls build/windows-package/zem-upgrade-*-win64.zip)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -m zipfile -e "$zip" "$work/unpacked"
release=$(ls -d "$work"/unpacked/zem-upgrade-*-win64)
want='CHANGELOG.txt
LICENSE.txt
OLDTOCUR.TXT
PRVTOCUR.TXT
README.txt
ZEMDUMP.TXT
oldtocur.exe
prvtocur.exe
zemdump.exe'
got=$(cd "$release" && ls | LC_ALL=C sort)
[ "$got" = "$want" ] || { echo "unexpected zip contents:"; echo "$got"; exit 1; } >&2
for text in "$release"/*.txt "$release"/*.TXT; do
  if python3 - "$text" <<'PY'
import sys
b = open(sys.argv[1], 'rb').read()
sys.exit(0 if b and b.count(b'\n') == b.count(b'\r\n') else 1)
PY
  then :; else echo "$text: not every line ends in CR LF" >&2; exit 1; fi
done
echo "zip $zip: the expected files, text with CR LF"

# The Windows texts' roff, as rendered from the pages' sources, with
# groff's and mandoc's warnings on.
for page in build/windows/man/*.1; do
  out=$(groff -man -ww -z "$page" 2>&1)
  if command -v mandoc >/dev/null; then out+=$(mandoc -T lint "$page" 2>&1 || true); fi
  [ -z "$out" ] || { echo "$page: $out" >&2; exit 1; }
done
echo "the Windows texts' pages: no groff or mandoc warnings"

site="$work/C_ZEM"
mkdir "$site"
cp examples/sample-1.0x/*.ZEM "$site"/
cd "$site"
wine "$release/zemdump.exe" --plan . >"$work/plan.txt" || true
grep -q "run oldtocur" "$work/plan.txt" ||
  { echo "the plan names no oldtocur:"; cat "$work/plan.txt"; exit 1; } >&2
wine "$release/oldtocur.exe" </dev/null >"$work/run.txt"
grep -q "All Done!" "$work/run.txt"
wine "$release/zemdump.exe" --check USERS.ZEM
wine "$release/zemdump.exe" --verify .
echo "under Wine: the plan, the upgrade of the sample and its proof from the zip alone"
