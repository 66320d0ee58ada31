#!/usr/bin/env bash
# The full-size benchmark: 32767 users converted, against the time the
# same machine needs to read the input and write and sync the same number
# of output bytes. Prints each pair of times and the median ratio, the
# time zemdump --verify takes to prove the run, and the time and the peak
# memory of zemdump --plan, which runs each program on a view of the
# directory (both answers of OLDTOCUR's question here), beside one run's;
# with GNU time, the peak memory (resident) of the run and of the proof.
#
#   bash bench/run.sh [runs]        (5 runs by default)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
cd "$top"
cmake --workflow --preset release >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/zem-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
users=32767

# Every byte non-zero, so that no user is dropped; every 1.0x record has
# five texts that the conversion cuts, each a finding of the plan.
head -c $((users * 787)) /dev/zero | tr '\0' 'A' >"$work/old.1.0x"
# The 1.80wb records are users of that layout, their texts ended and
# their fields padded with zero bytes, so that the recognition reads them
# as the 1.80wb users they are.
python3 -c 'import sys
r = bytearray(1024); r[0:12] = b"B" * 12; r[41:51] = b"b" * 10
sys.stdout.buffer.write(bytes(r) * int(sys.argv[1]))' "$users" >"$work/old.1.80wb"

seconds() { # command... : wall seconds of one run
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f\n", (b - a) / 1e9 }'
}

# The floor: read the input, write the output's size in bytes, sync it.
write_and_sync() { # input output-size
  {
    cat "$1"
    head -c $(($2 - $(stat -c %s "$1"))) /dev/zero
  } >"$work/floor/OUT"
  sync "$work/floor/OUT"
}

# The peak resident memory of one run of command..., in KiB; "?" without
# GNU time.
peak_kib() {
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 || true
    tail -1 "$work/peak"
  else
    echo "?"
  fi
}

run_program() { # program input
  (cd "$work/run" && "$top/build/release/$1/$1" </dev/null)
}

# The peak resident memory of a command in KiB, where GNU time is there.
peak() { # command...
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
  else
    echo "?"
  fi
}

bench() { # program input
  local program=$1 input=$2 ratios=()
  echo "$program, $users users:"
  for ((i = 1; i <= runs; i++)); do
    rm -rf "$work/run" "$work/floor"
    mkdir "$work/run" "$work/floor"
    cp "$work/$input" "$work/run/USERS.ZEM"
    touch "$work/run/ACTIONS.ZEM" # keep the catalogue: the answer is "no"
    sync
    p=$(seconds "$top/build/release/zemdump/zemdump" --plan "$work/run" || true)
    pj=$(seconds "$top/build/release/zemdump/zemdump" --plan --json "$work/run" || true)
    pm=$(peak "$top/build/release/zemdump/zemdump" --plan "$work/run" || true)
    rm=$(cd "$work/run" && peak "$top/build/release/$program/$program" </dev/null)
    rm -rf "$work/run"
    mkdir "$work/run"
    cp "$work/$input" "$work/run/USERS.ZEM"
    touch "$work/run/ACTIONS.ZEM"
    sync
    a=$(seconds run_program "$program" "$input")
    v=$(seconds "$top/build/release/zemdump/zemdump" --verify "$work/run")
    b=$(seconds write_and_sync "$work/$input" $((users * 2048)))
    # The same run again, and its proof, for their memory.
    rm -rf "$work/run"
    mkdir "$work/run"
    cp "$work/$input" "$work/run/USERS.ZEM"
    touch "$work/run/ACTIONS.ZEM"
    ma=$(peak_kib sh -c 'cd "$1" && exec "$2" </dev/null' sh "$work/run" \
      "$top/build/release/$program/$program")
    mb=$(peak_kib "$top/build/release/zemdump/zemdump" --verify "$work/run")
    [ "$(stat -c %s "$work/run/USERS.ZEM")" -eq $((users * 2048)) ] ||
      { echo "wrong output size" >&2; exit 1; }
    r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f\n", a / b }')
    ratios+=("$r")
    printf '  run %d: program %ss, write and sync %ss, ratio %s; zemdump --verify %ss; peak memory: program %s KiB, zemdump --verify %s KiB\n' \
      "$i" "$a" "$b" "$r" "$v" "$ma" "$mb"
    printf '         zemdump --plan %ss (%s times the run), --json %ss (%s times), peak memory %s KiB (the run %s KiB)\n' \
      "$p" "$(awk -v a="$p" -v b="$a" 'BEGIN { printf "%.2f", a / b }')" \
      "$pj" "$(awk -v a="$pj" -v b="$a" 'BEGIN { printf "%.2f", a / b }')" "$pm" "$rm"
  done
  printf '  median ratio: %s\n' "$(printf '%s\n' "${ratios[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")"
}

bench oldtocur old.1.0x
if [ -x "$top/build/release/prvtocur/prvtocur" ]; then
  bench prvtocur old.1.80wb
fi
