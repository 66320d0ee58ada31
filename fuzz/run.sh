#!/usr/bin/env bash
# Builds the fuzz targets, replays each one's seed corpus, then fuzzes each
# for a fixed time (20 s unless given) on a copy of its corpus, so that the
# repository's seeds stay as they are. Prints how many inputs each ran.
#
#   bash fuzz/run.sh [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-20}
cd "$top"
cmake --workflow --preset fuzz >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/zem-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
summary=""
for target in entries user; do
  exe=build/fuzz/fuzz/fuzz_$target
  "$exe" -runs=0 "fuzz/corpus/$target" 2>"$work/replay.log" ||
    { cat "$work/replay.log"; exit 1; }
  replayed=$(find "fuzz/corpus/$target" -type f | wc -l)
  cp -r "fuzz/corpus/$target" "$work/$target"
  "$exe" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
    -artifact_prefix="$work/" "$work/$target" 2>"$work/fuzz.log" ||
    { tail -40 "$work/fuzz.log"; ls "$work"; exit 1; }
  runs=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$work/fuzz.log")
  summary+="  fuzz_$target: $replayed seeds replayed, $runs inputs fuzzed in ${seconds}s, no property broken"$'\n'
done
printf 'Fuzzing summary\n%s' "$summary"
