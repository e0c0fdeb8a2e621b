#!/usr/bin/env bash
# tmpfs-peaks.sh NAME [REGEX [PARALLEL]]: measures the peak use of the tests'
# files by each test of build/NAME (those matching REGEX, default all), each
# test alone on a tmpfs of its own, PARALLEL at once (default 4), and keeps
# "name MiB" lines, the largest first, in tests/costs/tmpfs-NAME.txt (a
# partial run updates the tests it ran).  The test command claims that much of
# its tmpfs for each test while it runs (tests/tmpfs_claims.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
name=${1:?usage: tmpfs-peaks.sh NAME [REGEX [PARALLEL]]}
regex=${2:-.}
parallel=${3:-4}
build=build/$name
out=tests/costs/tmpfs-$name.txt
work=$(mktemp -d /tmp/vexo-peaks.XXXXXX)
chmod 0755 "$work"  # some tests run a part as nobody, who must reach their files
trap 'rm -rf --one-file-system "$work"' EXIT
mapfile -t tests < <(ctest --test-dir "$build" -N -R "$regex" | sed -n 's/^ *Test *#[0-9]*: //p')
echo "tmpfs-peaks: ${#tests[@]} tests of $build, $parallel at once"

# measure INDEX TEST: the test alone on a tmpfs; prints "TEST MiB STATUS".
measure() {
  local dir=$work/$1 test=$2
  mkdir "$dir"
  mount -t tmpfs -o size=90%,mode=0755 vexo-peak "$dir"
  local re
  re=$(printf '%s' "$test" | sed 's/[][\.*^$+?(){}|/]/\\&/g')
  TMPDIR=$dir ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$build" -R "^$re\$" --timeout 900 >"$dir.log" 2>&1 &
  local pid=$! status
  # Sampled every 10 ms: the largest use seen, in MiB rounded up.
  python3 - "$dir" "$pid" >"$dir.peak" <<'PY'
import os, sys, time
d, pid = sys.argv[1], int(sys.argv[2])
peak = 0
while True:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        break
    s = os.statvfs(d)
    peak = max(peak, (s.f_blocks - s.f_bfree) * s.f_frsize)
    time.sleep(0.01)
print(-(-peak // (1 << 20)))
PY
  wait "$pid" && status=ok || status=FAILED
  umount -l "$dir"
  echo "$test $(cat "$dir.peak") $status"
}

results=$work/results
: >"$results"
running=0
i=0
for t in "${tests[@]}"; do
  i=$((i + 1))
  measure "$i" "$t" >>"$results" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
grep ' FAILED$' "$results" | sed 's/^/tmpfs-peaks: failed (not kept): /' || true
# The tests measured now replace their earlier lines.
touch "$out"
{ grep ' ok$' "$results" | sed 's/ ok$//'
  awk -v results="$results" 'FILENAME == results { if ($NF == "ok") seen[$1] = 1; next } !($1 in seen)' \
    "$results" "$out"
} | sort -k2,2nr -k1,1 >"$out.new"
mv "$out.new" "$out"
echo "tmpfs-peaks: $(wc -l <"$out") tests in $out; the largest: $(head -1 "$out")"
