#!/usr/bin/env bash
# Builds oldtocur and runs it on a copy of the sample ZEM 1.0x installation
# in a fresh scratch directory, which it leaves for you to look at.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cmake --workflow --preset release >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/zem-sample.XXXXXX")
cp examples/sample-1.0x/*.ZEM "$work"/
echo "Running oldtocur in $work"
status=0
(cd "$work" && "$top/build/release/oldtocur/oldtocur" </dev/null) || status=$?
echo "oldtocur ended with exit status $status."
echo "The upgraded installation is in $work:"
ls -l "$work"
exit "$status"
