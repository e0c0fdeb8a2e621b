#!/usr/bin/env bash
# build.sh NAME [cmake options...]: configures and builds into build/NAME.
set -euo pipefail
cd "$(dirname "$0")/.."
name=$1
shift
jobs=$(nproc 2>/dev/null || echo 2)
# Compiler output is kept by ccache, keyed by paths below this tree, so a fresh
# clone elsewhere on the machine builds from what an earlier build compiled.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  # The precompiled headers: ccache hashes the .gch a unit takes in, not the
  # macros or time stamps it was made with, and a header made moments before
  # the units that take it in is no reason to skip the direct lookup.
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" "$@" >/dev/null
cmake --build "build/$name" -j"$jobs"
