#!/usr/bin/env bash
# test-costs.sh [NAME...]: keeps the test times of the last runs of the builds
# (default normal and asan) in tests/costs/NAME.txt, from which the test
# command orders the tests of a build that has no times of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || set -- normal asan
for name in "$@"; do
  data="build/$name/Testing/Temporary/CTestCostData.txt"
  if [ ! -s "$data" ]; then
    echo "test-costs: no test times in build/$name (run its tests first)" >&2
    exit 1
  fi
  # ctest's own format: "name runs seconds" a line, then "---" and the tests
  # that failed last (left out: they are not failing in a fresh clone).
  sed '/^---$/,$d' "$data" | sort -k3,3gr >"tests/costs/$name.txt"
  echo --- >>"tests/costs/$name.txt"
  echo "test-costs: $(grep -vc "^---$" "tests/costs/$name.txt") tests of build/$name in tests/costs/$name.txt"
done
