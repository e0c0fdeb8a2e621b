#!/usr/bin/env bash
# check_checkout_path.sh SOURCE BUILD: configures a copy of the tree SOURCE at a
# path that holds a space, "[", "*" and "?" (under TMPDIR), with the options of
# the build BUILD, checks that it finds the same units as BUILD (compared
# below each tree), then builds there the platform library, the generated
# paths of the built files and the test sandbox's paths of the trees, which
# must give no warning.
# Compiler output comes from ccache where it is, as in scripts/build.sh.
set -euo pipefail
src=${1:?usage: check_checkout_path.sh SOURCE BUILD}
build=${2:?usage: check_checkout_path.sh SOURCE BUILD}
work=$(mktemp -d "${TMPDIR:-/tmp}/vexo-path.XXXXXX")
trap 'rm -rf --one-file-system "$work"' EXIT
top="$work/a b[1]*?"
copy="$top/main"
mkdir -p "$copy"
tar -C "$src" --exclude=./build --exclude=./.git -cf - . | tar -C "$copy" -xf -

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
opts=(-DCMAKE_BUILD_TYPE="$(cache CMAKE_BUILD_TYPE)" -DVEXO_SANITIZE="$(cache VEXO_SANITIZE)"
  -DVEXO_BENCH="$(cache VEXO_BENCH)" -DVEXO_UNITY="$(cache VEXO_UNITY)" -DVEXO_PCH="$(cache VEXO_PCH)")
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$copy" CCACHE_NOHASHDIR=1
  export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  opts+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cd "$copy"
cmake -S . -B build/check "${opts[@]}" >"$work/configure.log" 2>&1 || {
  cat "$work/configure.log"
  echo "check_checkout_path: configure failed at $copy"
  exit 1
}

# The units each build compiles, named below its own source and build trees.
units() {
  python3 - "$1" "$2" <<'PY'
import json, sys
build, source = sys.argv[1], sys.argv[2]
for e in json.load(open(build + "/compile_commands.json")):
    f = e["file"]
    for top, name in ((build + "/", "<build>/"), (source + "/", "<source>/")):
        if f.startswith(top):
            f = name + f[len(top):]
            break
    print(f)
PY
}
units "$build" "$src" | sort >"$work/units.want"
units "$copy/build/check" "$copy" | sort >"$work/units.got"
if ! diff "$work/units.want" "$work/units.got" >"$work/units.diff"; then
  head -40 "$work/units.diff"
  echo "check_checkout_path: the copy at $copy finds other units than $build"
  exit 1
fi
echo "check_checkout_path: $(wc -l <"$work/units.got") units found at $copy, as in $build"

# What the path reaches in a build: the make rules and archive of a library
# (whose units embed no path, so ccache gives them), the generated file of the
# built files' paths, compiled as the test sandbox compiles it, and the test
# sandbox's own paths of the trees, compiled with its flags into a small
# program that must print them as they are.  (The sandbox's units themselves
# hold the path in their text: no compiler cache has them at a new path.)
jobs=$(nproc 2>/dev/null || echo 2)
if ! { cmake --build build/check -j"$jobs" --target vexo_platform &&
       make -C build/check/tests __/built/vexo_built_paths.cpp.o; } >"$work/build.log" 2>&1; then
  tail -60 "$work/build.log"
  echo "check_checkout_path: the build failed at $copy"
  exit 1
fi
cat >"$work/paths.cpp" <<'CPP'
#include <cstdio>
int main() { std::printf("%s\n%s\n", VEXO_SOURCE_DIR, VEXO_BINARY_DIR); }
CPP
python3 - "$copy/build/check" "$work/paths.cpp" "$work/paths" >"$work/paths.sh" <<'PY'
import json, shlex, sys
build, unit, out = sys.argv[1:]
for e in json.load(open(build + "/compile_commands.json")):
    if e["file"].endswith("/tests/sandbox/sandbox.cpp"):
        argv, args, skip = shlex.split(e["command"]), [], False
        for a in argv:
            if skip:
                skip = False
            elif a in ("-o", "-c"):
                skip = True
            elif a != e["file"]:
                args.append(a)
        print("cd %s && %s" % (shlex.quote(e["directory"]), shlex.join(args + ["-o", out, unit])))
        break
PY
if ! (bash "$work/paths.sh") >>"$work/build.log" 2>&1; then
  tail -60 "$work/build.log"
  echo "check_checkout_path: the test sandbox's flags do not compile at $copy"
  exit 1
fi
if [ "$("$work/paths")" != "$copy"$'\n'"$copy/build/check" ]; then
  "$work/paths"
  echo "check_checkout_path: the test sandbox's paths of the trees are not $copy and its build/check"
  exit 1
fi
if grep -B2 -A6 "warning:" "$work/build.log"; then
  echo "check_checkout_path: the build at $copy warned"
  exit 1
fi
echo "check_checkout_path: the platform library, the built files' paths and the test sandbox's paths built at $copy"
