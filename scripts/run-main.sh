#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job: a full update of a
# simulated appliance from a generated patch, by the real updater in the test
# sandbox (needs root for loop devices and namespaces).
#   scripts/run-main.sh [archive MiB]      (default 200)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh normal -DVEXO_SANITIZE=OFF -DVEXO_BENCH=ON
exec build/normal/tests/vexo_main_job "$@"
