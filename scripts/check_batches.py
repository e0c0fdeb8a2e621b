#!/usr/bin/env python3
"""Checks that the libraries' units can be compiled together in batches.

The build compiles a library's units a batch at a time: one compiler run reads
several unit files one after the other (cmake/area.cmake).  What one unit
declares at file scope is then seen by the units after it in its batch.  Two
units that each keep a helper of one name to themselves would then declare one
entity twice: a compile error where the two agree in kind and signature, but a
silent overload where two functions differ in their parameters, and a call
could then reach the other unit's helper.  A batch holds units of one folder, so
within one folder:

  - a name that a unit keeps to itself at file scope (in an unnamed namespace,
    or declared static) is declared by no other unit of the folder, neither kept
    to itself nor brought in by a file-scope using-declaration;
  - a macro a unit defines is undefined again in the same unit;
  - a unit with a file-scope using-directive (other than of a namespace of
    literals), or with a line that begins with "// batch-alone: " and gives the
    reason, is not compiled in a batch: cmake/area.cmake leaves such a unit out
    of the batches by the same patterns (compiled_alone below).

Usage: check_batches.py [ROOT]       checks the tree at ROOT (default: this tree)
       check_batches.py --self-test   checks the check on a scratch copy of this tree
Each complaint is one line "FILE:LINE: ..."; exit status 1 when there is one.
"""

import collections
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_opens import scratch_tree, sources  # noqa: E402

UNIT_SUFFIXES = (".c", ".cpp")
IDENT = re.compile(r"[A-Za-z_]\w*")
# Words that begin a declaration without naming what it declares.
SPECIFIERS = {
    "static", "inline", "constexpr", "consteval", "constinit", "const", "volatile", "extern",
    "thread_local", "unsigned", "signed", "long", "short", "int", "char", "bool", "void",
    "double", "float", "auto", "typename", "mutable", "register", "noexcept", "override",
    "final", "explicit", "virtual", "decltype", "alignas",
}
# A using-directive of this kind only brings literal operators.
LITERALS_NS = re.compile(r"\bliterals\b|_literals\b")
# Must agree with cmake/area.cmake, which reads the file's lines by the same pattern.
USING_DIRECTIVE = re.compile(r"^using namespace ")
ALONE = "// batch-alone: "
USING_DECL = re.compile(r"^\s*using\s+(?:typename\s+)?(?:[\w:<>]+::)(\w+)\s*;")
DEFINE = re.compile(r"^\s*#\s*define\s+(\w+)")
UNDEF = re.compile(r"^\s*#\s*undef\s+(\w+)")


def units(root):
    """The libraries' unit files: the sources the open check reads, less headers."""
    for path in sources(root):
        if path.endswith(UNIT_SUFFIXES) and f"{os.sep}include{os.sep}" not in path:
            yield path


def compiled_alone(line):
    """Whether the line makes its unit one that is compiled on its own."""
    return line.startswith(ALONE) or using_directive(line) is not None


def using_directive(line):
    """The namespace a file-scope using-directive of the line names, or None."""
    if not USING_DIRECTIVE.match(line):
        return None
    ns = line[len("using namespace "):].strip().rstrip(";").strip()
    return None if LITERALS_NS.search(ns) else ns


def balanced_end(text, open_at):
    """The index after the parenthesis that closes the one at open_at, or None."""
    depth = 0
    for i in range(open_at, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i + 1
    return None


def strip_calls(text, start):
    """text without each start(...) of it, its parentheses balanced."""
    while True:
        m = start.search(text)
        if not m:
            return text
        end = balanced_end(text, m.end() - 1)
        if end is None:
            return text
        text = text[:m.start()] + " " + text[end:]


def after_handlers(text):
    """text without the handlers a macro such as VLIBC_CATCH_ALL(-1) put after the function before."""
    text = text.strip()
    while True:
        m = re.match(r"[A-Z][A-Z0-9_]*\s*\(", text)
        if not m:
            return text
        end = balanced_end(text, m.end() - 1)
        if end is None or not text[end:].strip():
            return text
        text = text[end:].strip()


def declared_name(decl):
    """What a namespace-scope declaration declares: (name, kind, aliased) or None.

    kind is "function", "type", "type alias" (aliased: the type's text) or
    "variable"; a member defined outside its class (A::f) and an operator declare
    nothing of the file's own scope."""
    text = re.sub(r"\[\[.*?\]\]", " ", decl)
    text = strip_calls(text, re.compile(r"__attribute__\s*\(|alignas\s*\(")).strip()
    text = after_handlers(text)
    # template <...>: the angle brackets' contents are no names of this scope.
    while text.startswith("template"):
        m = re.match(r"template\s*<", text)
        if not m:
            break
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"<": 1, ">": -1}.get(text[i], 0)
            i += 1
        text = text[i:].strip()
    first = IDENT.match(text)
    if not first:
        return None
    word = first.group(0)
    if word in ("using", "typedef", "namespace", "friend", "static_assert", "asm"):
        m = re.match(r"using\s+(\w+)\s*=\s*(.*)", text, re.S)
        if m:
            return m.group(1), "type alias", re.sub(r"\s+", "", m.group(2))
        if word == "typedef":
            names = IDENT.findall(text)
            return (names[-1], "type", "") if names else None
        return None
    # A type: its name, then its body, its end, its bases or "final" ("struct stat Get()" is a function).
    m = re.match(r"(?:\w+\s+)*?(struct|class|union|enum(?:\s+class|\s+struct)?)\s+(\w+)\s*(?:final\b|[:;]|$)",
                 text)
    if m:
        return m.group(2), "type", ""
    # A function: the name before the first parenthesis at depth 0.
    depth = 0
    for i, c in enumerate(text):
        if c in "<":
            depth += 1
        elif c == ">" and depth:
            depth -= 1
        elif c == "(" and depth == 0:
            head = text[:i].rstrip()
            if re.search(r"\boperator\s*\S*$", head):
                return None
            m = re.search(r"(::\s*)?(~?\w+)$", head)
            if not m:
                return None  # (*fn)(...) and the like
            if m.group(1):
                return None  # A::f: a member of a class or another namespace's entity
            name = m.group(2)
            if name in SPECIFIERS:
                return None
            # "int x(3)" is a variable; a function's head has a type before its name.
            return name, "function", ""
        elif c in "=[{;" and depth == 0:
            break
    # A variable: the last name before its initializer or its end.
    m = re.match(r"([^=\[{;]*)", text)
    names = [n for n in IDENT.findall(m.group(1)) if n not in SPECIFIERS]
    return (names[-1], "variable", "") if names else None


# Comments, literals and preprocessor lines, which declare nothing of the file's scope.
SKIPPED = re.compile(
    r'//[^\n]*|/\*.*?\*/|(?:u8|u|U|L)?R"(?P<delim>[^()\\ ]{0,16})\(.*?\)(?P=delim)"|"(?:\\.|[^"\\\n])*"|'
    r"(?<![\w'])'(?:\\.|[^'\\\n])*'|^[ \t]*#(?:\\\n|[^\n])*",
    re.S | re.M)
PUNCT = re.compile(r"[{};]")


def blank(text):
    """text with each literal made "" and its comments and preprocessor lines blanks (its lines kept)."""
    def blanked(m):
        skipped = m.group(0)
        if skipped[0] in "\"'uULR":  # a literal (comments begin with '/', directives with '#' or a blank)
            return '""' + re.sub(r"[^\n]", "", skipped)
        return re.sub(r"[^\n]", " ", skipped)
    return SKIPPED.sub(blanked, text)


def file_scope_names(text):
    """The names a unit keeps to itself at file scope: [(name, kind, aliased, line)]."""
    code = blank(text)
    found = []
    stack = []  # per open brace: "anon", "ns", "link" (extern "C"), "other"
    inner = 0  # the open braces that are no namespace
    last = 0  # where the declaration being read begins

    def internal(decl):
        return "anon" in stack or re.match(r"\s*(?:\[\[.*?\]\]\s*)*(?:template\s*<.*?>\s*)?static\b", decl,
                                           re.S) is not None

    def finish(decl, at):
        if not decl.strip() or not internal(decl):
            return
        d = declared_name(decl)
        if d:
            line = code.count("\n", 0, at + len(decl) - len(decl.lstrip())) + 1
            found.append((*d, line))

    for m in PUNCT.finditer(code):
        c, at = m.group(0), m.start()
        if inner:
            if c == "{":
                inner += 1
                stack.append("other")
            elif c == "}":
                inner -= 1
                stack.pop()
                if not inner:
                    last = at + 1
            continue
        decl = code[last:at]
        if c == "{":
            head = after_handlers(decl)
            if re.fullmatch(r"(?:inline\s+)?namespace", head):
                stack.append("anon")
            elif re.fullmatch(r"(?:inline\s+)?namespace\s+[\w:]+(?:\s*\[\[.*\]\])?", head):
                stack.append("ns")
            elif re.fullmatch(r'extern\s*""', head):
                stack.append("link")
            else:
                finish(decl, last)
                stack.append("other")
                inner += 1
        elif c == "}":
            if stack:
                stack.pop()
        else:
            finish(decl, last)
        last = at + 1
    return found


def check_tree(root):
    complaints = []
    kept = collections.defaultdict(list)  # (folder, name) -> [(shown, line, kind, aliased)]
    brought = collections.defaultdict(list)  # (folder, name) -> [(shown, line)]
    for path in units(root):
        shown = os.path.relpath(path, root)
        folder = os.path.dirname(shown)
        with open(path, encoding="utf-8", errors="replace") as f:  # path-ok: a source file of the tree
            text = f.read()
        raw = text.splitlines()
        if any(compiled_alone(l) for l in raw):
            continue  # compiled on its own
        for name, kind, aliased, line in file_scope_names(text):
            kept[(folder, name)].append((shown, line, kind, aliased))
        defined = {}
        for number, l in enumerate(raw, 1):
            m = USING_DECL.match(l)
            if m and not l.startswith((" ", "\t")):
                brought[(folder, m.group(1))].append((shown, number))
            m = DEFINE.match(l)
            if m:
                defined.setdefault(m.group(1), number)
            m = UNDEF.match(l)
            if m:
                defined.pop(m.group(1), None)
        for name, number in defined.items():
            complaints.append(f"{shown}:{number}: the macro {name} is not undefined at the unit's end "
                              f"(the next unit of its batch would see it): add #undef {name}")
    for (folder, name), places in sorted(kept.items()):
        files = sorted({p[0] for p in places})
        others = sorted({p[0] for p in brought.get((folder, name), [])} - set(files))
        if len({p[2:] for p in places}) == 1 and places[0][2] == "type alias" and not others:
            continue  # one alias of one type, declared again alike ("using PlanPtr = ...;" twice)
        if len(files) > 1 or others:
            shown, line, kind, _ = places[0]
            also = ", ".join(files[1:] + [o + " (using)" for o in others])
            complaints.append(f"{shown}:{line}: the {kind} {name} is kept to this unit, and {also} "
                              f"declares {name} too: units compiled in one batch would share it; "
                              f"give one of them a name of its own")
    return complaints


def self_test():
    """The check passes on a scratch copy of the tree and fails on each planted clash."""
    plants = [
        # Two helpers of one name with other parameters: the silent overload.
        ("namespace {\nint Planted(const char *s) { return s != nullptr; }\n}  // namespace\n",
         "namespace {\nint Planted(const std::string &s) { return !s.empty(); }\n}  // namespace\n", True),
        ("static bool PlantedFlag(int x) { return x > 0; }\n",
         "namespace vlibc {\nnamespace {\nconstexpr int PlantedFlag = 3;\n}\n}  // namespace vlibc\n", True),
        ("namespace {\nstruct PlantedRow { int a; };\n}\n", "namespace {\nclass PlantedRow;\n}\n", True),
        ("namespace {\nvoid PlantedUse(int) {}\n}\n", "using vlibc::PlantedUse;\n", True),
        ("#define PLANTED_MACRO 1\n", "int x;\n", True),
        # Not clashes: a name of each unit's own, a member, an undefined macro, a directive unit.
        ("namespace {\nint PlantedOne() { return 1; }\n}\n", "namespace {\nint PlantedTwo() { return 2; }\n}\n",
         False),
        ("namespace {\nstruct PlantedA { int Size() const; };\nint PlantedA::Size() const { return 1; }\n}\n",
         "namespace {\nstruct PlantedB { int Size() const { return 2; } };\n}\n", False),
        ("#define PLANTED_MACRO 1\nint y = PLANTED_MACRO;\n#undef PLANTED_MACRO\n", "int x;\n", False),
        ("using namespace vlibc::szlist;\nnamespace {\nint PlantedSame() { return 1; }\n}\n",
         "namespace {\nint PlantedSame() { return 2; }\n}\n", False),
    ]
    failures = []
    with scratch_tree(os.path.abspath(__file__), failures) as (scratch, run):
        one = os.path.join(scratch, "storage", "planted_one.cpp")
        two = os.path.join(scratch, "storage", "planted_two.cpp")
        for first, second, clash in plants:
            for path, text in ((one, first), (two, second)):
                with open(path, "w") as f:  # path-ok: a file of the scratch copy
                    f.write(text)
            rc, out = run()
            if (rc != 0) != clash or (clash and "planted_" not in out):
                failures.append(f"{'missed' if clash else 'flagged'}:\n{first}---\n{second}---\n{out}")
    for f in failures:
        print(f)
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    complaints = check_tree(root)
    for c in complaints:
        print(c)
    return 1 if complaints else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
