#!/usr/bin/env bash
# Installs what is missing, builds, and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/bootstrap.sh
bash scripts/build.sh normal -DVEXO_TESTS=OFF -DVEXO_BENCH=OFF
build/normal/updater/updater -h
