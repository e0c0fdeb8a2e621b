#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build and one under AddressSanitizer + UndefinedBehaviorSanitizer.
# Its first lines name the tree, the tests' files and how many tests run side
# by side; its last line gives each phase's time (set-up, each build, each run).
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
chmod 0755 "$tests_tmp"  # some tests run a part as nobody, who must reach their files
remove_tests_tmp() {
  if [ "$tests_tmp_mounted" = 1 ]; then
    umount -l "$tests_tmp" 2>/dev/null
    rmdir "$tests_tmp" 2>/dev/null
  else
    rm -rf --one-file-system "$tests_tmp"
  fi
}
trap remove_tests_tmp EXIT

jobs=$(nproc 2>/dev/null || echo 2)
# Most tests spend their time waiting for the programs they run in the sandbox,
# so twice as many run side by side as there are processors.
test_jobs=$((jobs * 2))
# What runs side by side must fit the tests' files too: a kill point of the
# full run holds some 70 MiB there at its peak, and many at once outgrow the
# tmpfs of a machine with little memory.  Each test claims its peak measured
# alone and a quarter more (tests/tmpfs_claims.cmake, tests/costs/tmpfs-*.txt)
# out of three quarters of what is free there now, the rest left to spare;
# ctest starts a test only when its claim fits beside the running ones.
tests_tmp_mib=$(df -Pm "$tests_tmp" | awk 'NR == 2 { print $2 }')
room_mib=$(($(df -Pm "$tests_tmp" | awk 'NR == 2 { print $4 }') * 3 / 4))
resources=$tests_tmp/resources.json
printf '{"version": {"major": 1, "minor": 0}, "local": [{"tmpfs": [{"id": "0", "slots": %d}]}]}\n' \
  "$room_mib" >"$resources"
echo "=== the tree: $PWD"
echo "=== the tests' files: $tests_tmp_where, $tests_tmp_mib MiB; the tests claim at most $room_mib MiB of it at once"
echo "=== jobs: $test_jobs tests side by side ($jobs processors), $jobs compilers"

if ! bash scripts/bootstrap.sh; then
  phase set-up
  report
  exit 1
fi
phase set-up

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
  if ! TMPDIR=$tests_tmp VEXO_TMPFS_MIB=$room_mib ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
       ctest --test-dir "build/$name" --output-on-failure -j"$test_jobs" --timeout 600 \
       --resource-spec-file "$resources"; then
    status=1
  fi
  phase "$name tests"
}

run normal -DVEXO_SANITIZE=OFF -DVEXO_BENCH=ON
run asan -DVEXO_SANITIZE=ON -DVEXO_BENCH=OFF
report
exit $status
