#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build and one under AddressSanitizer + UndefinedBehaviorSanitizer.
# Its last line gives each phase's time (set-up, each build, each run).
set -uo pipefail
cd "$(dirname "$0")/.."

phases=()
phase_start=$SECONDS
# phase NAME: the time since the last phase ended is NAME's.
phase() {
  phases+=("$1 $((SECONDS - phase_start)) s")
  phase_start=$SECONDS
}
report() {
  local IFS=,
  echo "=== phase times:${phases[*]/#/ }; total $SECONDS s"
}

if ! bash scripts/bootstrap.sh; then
  phase set-up
  report
  exit 1
fi
phase set-up

# The tests' trees (fixtures, images, the sandboxes' roots) lie in memory, in a
# file system of their own that goes when the run ends: the tests fsync and
# sync a great deal, and on a disk that many tests share every sync waits for
# all the others' writes (a kill point took 40 s there, 1 s here).  Without
# the right to mount, /dev/shm; without that, the disk.
tests_tmp=$(mktemp -d /tmp/vexo-tests.XXXXXX)
tests_tmp_mounted=0
if mount -t tmpfs -o size=50%,mode=0755 vexo-tests "$tests_tmp" 2>/dev/null; then
  tests_tmp_mounted=1
  tests_tmp_where="a tmpfs at $tests_tmp"
elif shm=$(mktemp -d /dev/shm/vexo-tests.XXXXXX 2>/dev/null); then
  rmdir "$tests_tmp"
  tests_tmp=$shm
  tests_tmp_where="$tests_tmp"
else
  tests_tmp_where="$tests_tmp (on disk: no tmpfs could be had)"
fi
remove_tests_tmp() {
  if [ "$tests_tmp_mounted" = 1 ]; then
    umount -l "$tests_tmp" 2>/dev/null
    rmdir "$tests_tmp" 2>/dev/null
  else
    rm -rf --one-file-system "$tests_tmp"
  fi
}
trap remove_tests_tmp EXIT
echo "=== the tests' files: $tests_tmp_where"

jobs=$(nproc 2>/dev/null || echo 2)
# Most tests spend their time waiting for the programs they run in the sandbox,
# so twice as many run side by side as there are processors.
test_jobs=$((jobs * 2))
status=0
run() {
  local name=$1
  shift
  echo "=== $name build"
  if ! bash scripts/build.sh "$name" "$@"; then
    phase "$name build (failed)"
    echo "=== $name build failed"
    status=1
    return
  fi
  phase "$name build"
  echo "=== $name tests"
  # ctest starts the tests that took longest first, from the times of the
  # build's own earlier runs; a build without them (a fresh clone) starts
  # from the list kept in the tree (scripts/test-costs.sh refreshes it).
  local costs="build/$name/Testing/Temporary/CTestCostData.txt"
  if [ ! -s "$costs" ] && [ -f "tests/costs/$name.txt" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "tests/costs/$name.txt" "$costs"
  fi
  if ! TMPDIR=$tests_tmp ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
       ctest --test-dir "build/$name" --output-on-failure -j"$test_jobs" --timeout 600; then
    status=1
  fi
  phase "$name tests"
}

run normal -DVEXO_SANITIZE=OFF -DVEXO_BENCH=ON
run asan -DVEXO_SANITIZE=ON -DVEXO_BENCH=OFF
report
exit $status
