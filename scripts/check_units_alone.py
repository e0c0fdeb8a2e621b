#!/usr/bin/env python3
"""check_units_alone.py BUILD [JOBS]: every unit that BUILD compiles in a batch
with others (cmake/area.cmake) must also compile on its own, with all it uses
included by itself: a batch hides a missing include that a unit before it in
the batch provides.  Each batched unit is compiled alone with -fsyntax-only and
its batch's flags, as the build's compile_commands.json gives them; only the
units whose text, flags or included headers changed since the last pass are
compiled again (BUILD/units-alone.json keeps what each passed with), so a
fresh build compiles them all once and a later run only what changed.  A
build made with a compiler launcher (ccache) compiles them through it, as
scripts/build.sh sets it up, so a fresh clone on the machine takes what an
earlier pass compiled.

  check_units_alone.py --self-test   plants a unit that compiles only in its
                                     batch and checks that it is caught
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

STAMP = "units-alone.json"
INCLUDE = re.compile(r'^#include "(.*)"$')


def batches(build):
    """Yields (unit, argv without the unit, directory) for each unit of a batch."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    for e in entries:
        batch = e["file"]
        if "/Unity/unity_" not in batch:
            continue
        argv = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        # Drop the output and the batch itself: -o FILE, -c BATCH.
        args, skip = [], False
        for a in argv:
            if skip:
                skip = False
                continue
            if a in ("-o", "-c"):
                skip = True
                continue
            if a == batch or a.startswith("-MF") or a in ("-MD", "-MMD"):
                continue
            args.append(a)
        with open(batch) as f:
            for line in f:
                m = INCLUDE.match(line.strip())
                if m:
                    yield m.group(1), args, e["directory"]


_hashes = {}


def digest(path):
    h = _hashes.get(path)
    if h is None:
        try:
            with open(path, "rb") as f:
                h = hashlib.sha256(f.read()).hexdigest()
        except OSError:
            h = "missing"
        _hashes[path] = h
    return h


def deps_of(depfile):
    with open(depfile) as f:
        text = f.read().replace("\\\n", " ")
    _, _, rest = text.partition(": ")
    return [p.replace("\\ ", " ") for p in re.split(r"(?<!\\)\s+", rest) if p]


def cache_value(build, name):
    """A value of the build's CMakeCache.txt, or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                key, sep, value = line.rstrip("\n").partition("=")
                if sep and key.split(":", 1)[0] == name:
                    return value
    except OSError:
        pass
    return None


def launcher_env(build):
    """The launcher to put before each compile and its environment, as
    scripts/build.sh gives them to the build: ([], None) without one."""
    launcher = cache_value(build, "CMAKE_CXX_COMPILER_LAUNCHER")
    if not launcher:
        return [], None
    env = dict(os.environ)
    source = cache_value(build, "CMAKE_HOME_DIRECTORY")
    if source and os.path.basename(launcher) == "ccache":
        env.setdefault("CCACHE_BASEDIR", source)
        env.setdefault("CCACHE_NOHASHDIR", "1")
        env.setdefault("CCACHE_SLOPPINESS", "pch_defines,time_macros,include_file_mtime,include_file_ctime")
    return shlex.split(launcher), env


def check(build, jobs):
    stamp_path = os.path.join(build, STAMP)
    try:
        with open(stamp_path) as f:
            stamp = json.load(f)
    except (OSError, ValueError):
        stamp = {}
    units = list(batches(build))
    if not units:
        print("check_units_alone: no batched units in %s (a build without batches)" % build)
        return 0

    def current(unit, args):
        flags = hashlib.sha256("\0".join(args).encode()).hexdigest()
        old = stamp.get(unit)
        if not old or old.get("flags") != flags:
            return False
        return all(digest(p) == h for p, h in old["deps"].items())

    todo = [(u, a, d) for u, a, d in units if not current(u, a)]
    failed = []
    known = {u for u, _, _ in units}

    def save():
        kept = {u: v for u, v in stamp.items() if u in known}
        with open(stamp_path + ".new", "w") as f:
            json.dump(kept, f)
        os.replace(stamp_path + ".new", stamp_path)

    launcher, env = launcher_env(build)
    with tempfile.TemporaryDirectory() as tmp:

        def compile_alone(i, unit, args, directory):
            depfile = os.path.join(tmp, "%d.d" % i)
            r = subprocess.run(launcher + args + ["-fsyntax-only", "-MD", "-MF", depfile, unit],
                               cwd=directory, capture_output=True, text=True, env=env)
            deps = deps_of(depfile) if r.returncode == 0 else []
            deps = [os.path.normpath(os.path.join(directory, p)) for p in deps]
            return unit, args, r, deps

        done = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            futures = [pool.submit(compile_alone, i, u, a, d) for i, (u, a, d) in enumerate(todo)]
            for fut in concurrent.futures.as_completed(futures):
                unit, args, r, deps = fut.result()
                # A warning fails it as well: the build is kept free of them.
                if r.returncode != 0 or "warning:" in r.stderr:
                    failed.append(unit)
                    sys.stdout.write(r.stderr)
                    stamp.pop(unit, None)
                    continue
                stamp[unit] = {
                    "flags": hashlib.sha256("\0".join(args).encode()).hexdigest(),
                    "deps": {p: digest(p) for p in deps},
                }
                # What passed is kept as it goes: a run cut short keeps its progress.
                done += 1
                if done % 64 == 0:
                    save()
    save()
    for unit in sorted(failed):
        print("check_units_alone: does not compile on its own: %s" % unit)
    print("check_units_alone: %d batched units, %d compiled alone now, %d failed"
          % (len(units), len(todo), len(failed)))
    return 1 if failed else 0


def self_test():
    """A batch whose second unit uses what only the first one includes."""
    with tempfile.TemporaryDirectory() as tmp:
        build = os.path.join(tmp, "build")
        unity = os.path.join(build, "Unity")
        os.makedirs(unity)
        a = os.path.join(tmp, "a.cpp")
        b = os.path.join(tmp, "b.cpp")
        with open(a, "w") as f:
            f.write("#include <string>\nint FirstLength(const std::string &s) { return (int)s.size(); }\n")
        with open(b, "w") as f:
            f.write("int SecondLength() { return (int)std::string(\"ab\").size(); }\n")
        batch = os.path.join(unity, "unity_0_cxx.cxx")
        with open(batch, "w") as f:
            f.write('/* generated */\n#include "%s"\n\n#include "%s"\n' % (a, b))
        cmd = "c++ -std=gnu++20 -Wall -Wextra -o batch.o -c %s" % shlex.quote(batch)
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump([{"directory": build, "command": cmd, "file": batch}], f)
        if subprocess.run(shlex.split(cmd), cwd=build).returncode != 0:
            print("check_units_alone: self-test: the planted batch itself does not compile")
            return 1
        out = subprocess.run([sys.executable, __file__, build, "2"], capture_output=True, text=True)
        if out.returncode == 0 or ("does not compile on its own: %s" % b) not in out.stdout:
            print(out.stdout)
            print("check_units_alone: self-test: the unit that compiles only in its batch was not caught")
            return 1
        # Mended, it passes; unchanged, it is not compiled again.
        with open(b, "w") as f:
            f.write("#include <string>\n\nint SecondLength() { return (int)std::string(\"ab\").size(); }\n")
        for want in ("1 compiled alone now, 0 failed", "0 compiled alone now, 0 failed"):
            out = subprocess.run([sys.executable, __file__, build, "2"], capture_output=True, text=True)
            if out.returncode != 0 or want not in out.stdout:
                print(out.stdout)
                print("check_units_alone: self-test: expected \"%s\"" % want)
                return 1
        # A header that changes makes the units that include it compile again.
        with open(os.path.join(tmp, "h.h"), "w") as f:
            f.write("#pragma once\n#include <string>\n")
        with open(b, "w") as f:
            f.write('#include "h.h"\n\nint SecondLength() { return (int)std::string("ab").size(); }\n')
        subprocess.run([sys.executable, __file__, build, "2"], capture_output=True, text=True)
        with open(os.path.join(tmp, "h.h"), "w") as f:
            f.write("#pragma once\n")
        out = subprocess.run([sys.executable, __file__, build, "2"], capture_output=True, text=True)
        if out.returncode == 0 or "1 compiled alone now, 1 failed" not in out.stdout:
            print(out.stdout)
            print("check_units_alone: self-test: a changed header did not make its unit compile again")
            return 1
    print("check_units_alone: self-test: the planted faults are caught")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    jobs = int(sys.argv[2]) if len(sys.argv) == 3 else (os.cpu_count() or 2)
    return check(os.path.abspath(sys.argv[1]), jobs)


if __name__ == "__main__":
    sys.exit(main())
