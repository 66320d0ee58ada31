#!/usr/bin/env bash
# Builds the programs, runs oldtocur on a copy of the sample ZEM 1.0x
# installation in a fresh scratch directory, which it leaves for you to look
# at, and shows the converted users with zemdump.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --workflow --preset release >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/zem-sample.XXXXXX")
cp examples/sample-1.0x/*.ZEM "$work"/
echo "What the upgrade will do, as zemdump --plan tells it beforehand:"
"$top/build/release/zemdump/zemdump" --plan "$work" || true
echo
echo "Running oldtocur in $work"
status=0
(cd "$work" && "$top/build/release/oldtocur/oldtocur" </dev/null) || status=$?
echo "oldtocur ended with exit status $status."
echo "The upgraded installation is in $work:"
ls -l "$work"
echo "The converted users, as zemdump shows them:"
"$top/build/release/zemdump/zemdump" --layout=1.81wb "$work/USERS.ZEM"
exit "$status"
