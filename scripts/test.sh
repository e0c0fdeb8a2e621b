#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice:
# a normal build and one under AddressSanitizer + UndefinedBehaviorSanitizer.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh || exit 1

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
    echo "=== $name build failed"
    status=1
    return
  fi
  echo "=== $name tests"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
       ctest --test-dir "build/$name" --output-on-failure -j"$test_jobs" --timeout 600; then
    status=1
  fi
}

run normal -DVEXO_SANITIZE=OFF -DVEXO_BENCH=ON
run asan -DVEXO_SANITIZE=ON -DVEXO_BENCH=OFF
exit $status
