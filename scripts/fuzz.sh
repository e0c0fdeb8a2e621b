#!/usr/bin/env bash
# fuzz.sh TARGET|all [SECONDS] [PARALLEL]: builds the fuzz targets with clang
# into build/fuzz (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) and
# runs TARGET, or every target (PARALLEL at once, 4 by default), for SECONDS
# each (300 by default) from a copy of its seed corpus fuzz/corpus/<target>/.
# Crash reproducers and the run's log land in build/fuzz/run/<target>/; the
# summary lists the inputs each target ran.  Needs root: the targets that write
# fixed paths make them private in a mount namespace of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz.sh TARGET|all [SECONDS] [PARALLEL]}
seconds=${2:-300}
parallel=${3:-4}
command -v clang++ >/dev/null || { echo "fuzz.sh: clang is not installed" >&2; exit 1; }

launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  "${launcher[@]}" -DVEXO_FUZZ=ON -DVEXO_TESTS=OFF -DVEXO_BENCH=OFF -DVEXO_SANITIZE=OFF >/dev/null
if [ "$target" = all ]; then
  mapfile -t targets < <(ls fuzz/corpus)
else
  targets=("$target")
fi
cmake --build build/fuzz -j"$(nproc 2>/dev/null || echo 2)" --target "${targets[@]/#/fuzz_}"

run_one() {
  local t=$1 dir=build/fuzz/run/$1
  rm -rf "$dir/corpus"
  mkdir -p "$dir/corpus" "$dir/artifacts"
  cp fuzz/corpus/"$t"/* "$dir/corpus/"
  local rc=0
  ASAN_OPTIONS=abort_on_error=1:detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    build/fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$dir/artifacts/" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
  local execs
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$dir/log" | grep -o '[0-9]*$' || true)
  if [ -z "$execs" ]; then
    execs=$(grep -o '^#[0-9]*' "$dir/log" | tail -1 | tr -d '#' || true)
  fi
  if [ "$rc" -eq 0 ]; then
    echo "$t: ${execs:-?} inputs in ${seconds} s, nothing found"
  else
    echo "$t: FAILED (exit $rc) after ${execs:-?} inputs; see $dir/log and $dir/artifacts/"
  fi
  return "$rc"
}

# The targets' scratch files on a tmpfs: the writers sync every file they
# rewrite, which on a disk costs more than the parsing.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
status=0
running=0
results=$(mktemp)
for t in "${targets[@]}"; do
  { run_one "$t" >>"$results" || true; } &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true
sort "$results"
grep -q FAILED "$results" && status=1
rm -f "$results"
exit $status
