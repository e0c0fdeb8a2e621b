#!/usr/bin/env python3
"""Checks that the libraries open, remove and change paths only the safe ways, and make
every descriptor close-on-exec.

Every call in the library sources (core storage shares netsvc sched updater platform,
not their tests/ or bench/) that opens, creates or hands a path to a library -- fopen,
open, openat, creat, opendir, mkfifo, the streams, xmlReadFile, sqlite3_open*, dbopen --
must either be replaced by the core's fixed-name or regular-file opens
(vlibc/impl/fixed_name.h, vlibc/impl/file_image.h) or carry, on its own line (or on a
comment line right above it), the reason why it may not:

    int fd = open(szDev, O_RDONLY | O_CLOEXEC);  // path-ok: the caller's device

The same holds for every step that removes, makes or changes an entry by its path:
unlink, rmdir, remove, rename, mkdir, mknod, chmod, lchmod, chown, lchown, truncate,
utime, utimes, lutimes, link, symlink, the std::filesystem removals, renames, copies
and changes, their "at" forms given AT_FDCWD for a folder (from the descriptor of an
open folder they are safe by construction), and a command line that runs rm, rmdir,
mv, cp, ln, mkdir, chmod or chown.  Below a folder another user can write, such a step
by path can be steered through a link the user puts on the way.

Three kinds more are told, each unless its path is a constant (a literal, a kName or a
MACRO): a read through the core's fixed-path readers or a file call of the core's
(ReadFileImage, OpenRegular, the VLIBCFile... functions), which take the caller's word for
the path; a walk or lookup by path (stat, lstat, chdir, glob, nftw, realpath, access,
statfs, statvfs, mount, umount, scandir, the xattr calls, fstatat and faccessat given
AT_FDCWD); and a program run with an argument that is not a constant (any program, named
by a literal, a macro or a variable, through the core's spawns, exec*, posix_spawn, system
or popen), unless that argument is an object root holds, "/proc/self/fd/N"
(vlibc::ProcSelfFd).  Each such line is safe by construction or carries its reason.

Every descriptor the libraries make is close-on-exec from the start, since a shell line
run through system or popen keeps every other one open in its programs: an open given its
flags in full names O_CLOEXEC, a stream's fopen mode holds "e", and mkstemp, pipe, dup and
accept give way to mkostemp, pipe2, F_DUPFD_CLOEXEC and accept4, and every call that takes
the flag among its own (pipe2, socket, accept4, memfd_create, ...) is given it (a child's
own dup2 onto its streams excepted), unless the line carries "// cloexec-ok: <why>".

Usage: check_opens.py [ROOT]       checks the tree at ROOT (default: this tree)
       check_opens.py --self-test  checks the check on a scratch copy of this tree
Each complaint is one line "FILE:LINE: ..." naming the call; exit status 1 when there is one.
"""

import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

AREAS = ("core", "storage", "shares", "netsvc", "sched", "updater", "platform")
SKIP_DIRS = ("tests", "bench")
SUFFIXES = (".c", ".cc", ".cpp", ".h", ".hpp")

MARKER = re.compile(r"path-ok:\s*(\S.*)?$")
CALL = re.compile(
    r"(?<![\w])(?:::)?(fopen|fopen64|freopen|open|open64|openat|openat2|creat|opendir|mkfifo|mkfifoat|"
    r"xmlReadFile|xmlParseFile|xmlCtxtReadFile|xmlReadFd|sqlite3_open|sqlite3_open_v2|sqlite3_open16|dbopen)"
    r"\s*\(")
MEMBER_OPEN = re.compile(r"[.>]\s*open\s*\(")
STREAM = re.compile(r"(?<![\w])(?:std\s*::\s*)?((?:basic_)?[io]?fstream)\b")
LOGGING = re.compile(r"\b\w*(?:LOG|syslog)\w*\s*\(")
# A program that removes, moves, copies, links, makes or changes what a path names, at the
# start of a command line or of a shell command in one.
PROGRAM = re.compile(r"(?:^|[;&|(`]\s*)(?:/usr)?(?:/s?bin/)?(rm|rmdir|cp|mv|ln|mkdir|chmod|chown)(?:\s|$)")
# A step by path that removes, makes or changes an entry.
PATH_CALL = re.compile(
    r"(?<![\w.>:])(::|std\s*::\s*)?(unlink|rmdir|remove|rename|mkdir|mknod|chmod|lchmod|chown|lchown|"
    r"truncate|truncate64|utime|utimes|lutimes|link|symlink)\s*\(")
FS_CALL = re.compile(
    r"(?<![\w.>:])(?:std\s*::\s*)?(?:filesystem|fs)\s*::\s*(remove|remove_all|rename|create_directory|"
    r"create_directories|create_symlink|create_directory_symlink|create_hard_link|copy|copy_file|"
    r"copy_symlink|permissions|resize_file|last_write_time)\s*\(")
# A name after a type (or after a template's ">") is declared, not called.
DECLARED = re.compile(r"(?:([A-Za-z_]\w*)|>)\s+$")
NOT_TYPES = {"return", "else", "do", "case", "throw", "co_return", "not", "and", "or"}
# The "at" forms and which of their arguments name a folder by descriptor: given AT_FDCWD
# there, the step goes by path again.
AT_CALL = re.compile(
    r"(?<![\w.>:])(?:::)?(unlinkat|renameat|renameat2|mkdirat|mknodat|fchmodat|fchownat|utimensat|"
    r"futimesat|linkat|symlinkat)\s*\(")
AT_FOLDERS = {"renameat": (0, 2), "renameat2": (0, 2), "linkat": (0, 2), "symlinkat": (1,)}

# The core's readers and file calls that take a path from their caller, and which argument
# is the path.
READER = re.compile(
    r"(?<![\w.>])(?:vlibc\s*::\s*)?(ReadFileImage|OpenRegular|OpenRegularStream|OpenRegularOrCreate|"
    r"VLIBCFile(?:AddLine|AddSection|CheckDir|CheckKeyValue|EnumDir|EnumSection|Exist|Get\w*|ModifySection|"
    r"Read\w*|Remove\w*|Rename|Set\w*|Tempfile\w*|Touch|Unlink|BirthTimeGet|CaselessL?Stat|L?Stat|UTime)|"
    r"VLIBCBdbOpen\w*)\s*\(")
READER_PATH_ARG = {"ReadFileImage": 1}
# Walks and lookups by path: each looks the path up again, through whatever stands there then.
LOOKUP = re.compile(
    r"(?<![\w.>])(?:::)?(stat|stat64|lstat|lstat64|chdir|glob|nftw|nftw64|ftw|realpath|access|euidaccess|"
    r"eaccess|statfs|statfs64|statvfs|statvfs64|mount|umount|umount2|scandir|getxattr|lgetxattr|setxattr|"
    r"lsetxattr|listxattr|llistxattr|removexattr|lremovexattr|XstatPath|BirthTimeSet|DosAttrPathSet|"
    r"FolderPermCall)\s*\(")
LOOKUP_AT = re.compile(r"(?<![\w.>])(?:::)?(fstatat|fstatat64|faccessat|statx|name_to_handle_at)\s*\(")
FS_LOOKUP = re.compile(
    r"(?<![\w.>:])(?:std\s*::\s*)?(?:filesystem|fs)\s*::\s*(exists|is_directory|is_regular_file|"
    r"is_symlink|file_size|status|symlink_status|canonical|weakly_canonical|directory_iterator|"
    r"recursive_directory_iterator|space)\s*\(")
# The programs run: the core's spawns and the areas' wrappers of them, exec*, posix_spawn,
# system and popen.  Every argument of a run counts, the ones of a braced list too.
SPAWN = re.compile(
    r"(?<![\w.>])(?:\w+\s*::\s*)*(VLIBCExec|VLIBCExecv|VLIBCProcTimedExecWithEnv|ProcSpawn|ProcSpawnWords|"
    r"ProcSpawnInput|ProcRunLine|ProcFeed|RunLine|Run|RunQuiet|RunKeyTool|System|system|popen|execv|execl|"
    r"execle|execlp|execve|execvp|execvpe|fexecve|posix_spawn|posix_spawnp)\s*\(")
# A constant: a literal (blanked to "" by scan), a kName, a MACRO, a number, no argument.
CONSTANT = re.compile(r'^(?:(?:(?:""|(?:\w+\s*::\s*)*k[A-Z]\w*|[A-Z][A-Z0-9_]*)\s*)+|nullptr|true|false|'
                      r'-?\d+[uUlL]*|0[xX][0-9a-fA-F]+|)$')
# A parameter of a declaration or a definition ("const char *szPath"), not an argument.
PARAMETER = re.compile(r"^(?:(?:const|struct|unsigned|volatile)\s+)*[\w:<>]+(?:\s*[*&]+\s*|\s+)(?:const\s+)?\w+"
                       r"(?:\s*\[\w*\])?(?:\s*=.*)?$")
# What a run may be given besides constants: the object root holds, redirections and the
# descriptors and numbers of the call itself.
RUN_SAFE = re.compile(r"ProcSelfFd\s*\(|^std\s*::\s*to_string\s*\(|Redirect|^&|^\w+\s*\.\s*(?:data|get)\s*\(\)$")
READER_HINT = ('read it from a descriptor reached without links (OpenNoLinksBelow) where another user may '
               'write on its way, or end the line with "// path-ok: <why the path is root\'s>"')
LOOKUP_HINT = ('walk or look it up from a descriptor (openat, fstatat with AT_SYMLINK_NOFOLLOW, fdopendir, '
               'fgetxattr), or end the line with "// path-ok: <why it may go by path>"')
RUN_HINT = ('hand the program the object ("/proc/self/fd/N" of a descriptor reached without links, '
            'vlibc::ProcSelfFd and ProcRedirect::inherit) or run it as the share\'s user, or end the line '
            'with "// path-ok: <why the argument is no path another user steers>"')

# Calls that make a descriptor, and where their close-on-exec request goes.
CLOEXEC_OPEN = re.compile(r"(?<![\w.>])(?:::)?(open|open64|openat|openat64|creat)\s*\(")
CLOEXEC_FLAGS_ARG = {"open": 1, "open64": 1, "openat": 2, "openat64": 2}
CLOEXEC_STREAM = re.compile(r"(?<![\w.>])(?:::)?(fopen|fopen64|freopen|popen)\s*\(")
CLOEXEC_NEVER = re.compile(r"(?<![\w.>])(?:::)?(mkstemp|mkstemps|pipe|dup|dup2|accept|inotify_init|epoll_create)"
                           r"\s*\(")
# Calls that take the flag among their own, and which argument holds it.
CLOEXEC_ASKED = re.compile(r"(?<![\w.>])(?:::)?(pipe2|socket|socketpair|accept4|memfd_create|inotify_init1|"
                           r"epoll_create1|eventfd|signalfd|timerfd_create)\s*\(")
CLOEXEC_ASKED_ARG = {"pipe2": 1, "socket": 1, "socketpair": 1, "accept4": 3, "memfd_create": 1,
                     "inotify_init1": 0, "epoll_create1": 0, "eventfd": 1, "signalfd": 2, "timerfd_create": 1}
FULL_FLAGS = re.compile(r"^\(?\s*O_[A-Z]+(?:\s*\|\s*O_[A-Z]+)*\s*\)?$")
CLOEXEC_MARKER = re.compile(r"cloexec-ok:\s*(\S.*)?$")
CLOEXEC_HINT = ('make the descriptor close-on-exec where it is made (O_CLOEXEC, a mode with "e", '
                'mkostemp/pipe2/accept4 with O_CLOEXEC, F_DUPFD_CLOEXEC), or end the line with '
                '"// cloexec-ok: <why it must stay open across an exec>"')

HINT = ('open it through vlibc/impl/fixed_name.h (OpenRegular, OpenRegularStream, OpenFixedName, '
        'OpenNoLinks, OpenDeviceNode) or vlibc/impl/file_image.h (ReadFileImage, ReplaceFile), '
        'or end the line with "// path-ok: <why it may not>"')
CHANGE_HINT = ('take the step from the descriptor of its folder (the "at" call on a folder opened '
               'without links, OpenNoLinksBelow; vlibc::RemoveEntry for an entry another user left), '
               'or end the line with "// path-ok: <why it may go by path>"')


def scan(text):
    """Splits C/C++ text into lines of (code, comment, [string literals]).

    code has comments and the insides of literals blanked, so that a call named in a
    message or a comment is not taken for one."""
    lines = []
    code, comment, strings = [], [], []
    i, n = 0, len(text)
    state = "code"
    lit = []
    raw_end = None
    while i < n:
        c = text[i]
        if c == "\n":
            if state == "line_comment":
                state = "code"
            if state == "string" and raw_end is None:
                state = "code"  # an unterminated literal ends with its line
                strings.append("".join(lit))
            lines.append(("".join(code), "".join(comment), strings))
            code, comment, strings = [], [], ([] if state != "string" else strings)
            if state == "string" and raw_end is not None:
                lit.append("\n")
            i += 1
            continue
        if state == "code":
            if text.startswith("//", i):
                state = "line_comment"
                i += 2
                continue
            if text.startswith("/*", i):
                state = "block_comment"
                i += 2
                continue
            m = re.match(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(', text[i:i + 24])
            if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
                state, lit, raw_end = "string", [], ")" + m.group(1) + '"'
                code.append('""')
                i += m.end()
                continue
            if c == '"':
                state, lit, raw_end = "string", [], None
                code.append('""')
                i += 1
                continue
            if c == "'" and not (i > 0 and (text[i - 1].isalnum())):  # not a digit separator
                j = i + 1
                while j < n and text[j] != "'" and text[j] != "\n":
                    j += 2 if text[j] == "\\" else 1
                code.append("' '")
                i = j + 1
                continue
            code.append(c)
            i += 1
        elif state == "line_comment":
            comment.append(c)
            i += 1
        elif state == "block_comment":
            if text.startswith("*/", i):
                state = "code"
                i += 2
                continue
            comment.append(c)
            i += 1
        else:  # string
            if raw_end is not None:
                if text.startswith(raw_end, i):
                    strings.append("".join(lit))
                    state = "code"
                    i += len(raw_end)
                    continue
                lit.append(c)
                i += 1
            elif c == "\\" and i + 1 < n:
                lit.append(text[i:i + 2])
                i += 2
            elif c == '"':
                strings.append("".join(lit))
                state = "code"
                i += 1
            else:
                lit.append(c)
                i += 1
    lines.append(("".join(code), "".join(comment), strings))
    return lines


def arguments(text, start):
    """The top-level arguments of the call whose "(" ends just before start, as far as text
    goes."""
    args, depth, cur = [], 0, []
    for c in text[start:]:
        if c in "([{":
            depth += 1
        elif c in ")]}":
            if depth == 0:
                args.append("".join(cur).strip())
                return args
            depth -= 1
        elif c == "," and depth == 0:
            args.append("".join(cur).strip())
            cur = []
            continue
        cur.append(c)
    args.append("".join(cur).strip())
    return args


def declared(code, m):
    """Whether the name m found in a line of code is declared there ("ScopeExit remove(...)",
    "int Run(...)"), not called."""
    before = DECLARED.search(code[:m.start()])
    return bool(before) and before.group(1) not in NOT_TYPES


def calls_of(code, strings, rest=""):
    """The raw opens and the changes by path a line of code makes: (opens, changes).  rest is
    the code of the lines after it, where a call's arguments may go on."""
    found = [m.group(1) + "(" for m in CALL.finditer(code)]
    found += ["." + "open(" for _ in MEMBER_OPEN.finditer(code)]
    found += [m.group(1) for m in STREAM.finditer(code)]
    changes, reads, lookups, runs = [], [], [], []
    for m in PATH_CALL.finditer(code):
        if (m.group(2) == "remove" and m.group(1) and m.group(1).startswith("std")
                and len(arguments(code + "\n" + rest, m.end())) > 1):
            continue  # the algorithm, not the removal of a path
        if declared(code, m):
            continue  # an object of that name declared: "ScopeExit remove(...)"
        changes.append(m.group(2) + "(")
    changes += ["filesystem::" + m.group(1) + "(" for m in FS_CALL.finditer(code)]
    for m in AT_CALL.finditer(code):
        args = arguments(code + "\n" + rest, m.end())
        if any(i < len(args) and args[i] == "AT_FDCWD" for i in AT_FOLDERS.get(m.group(1), (0,))):
            changes.append(m.group(1) + "(AT_FDCWD")
    code_on = code + "\n" + rest
    for m in READER.finditer(code):
        if declared(code, m):
            continue
        args = arguments(code_on, m.end())
        at = READER_PATH_ARG.get(m.group(1), 0)
        if at < len(args) and not CONSTANT.match(args[at]) and not PARAMETER.match(args[0]):
            reads.append(m.group(1) + "(" + args[at])
    for m in LOOKUP.finditer(code):
        if declared(code, m) or re.search(r"struct\s+$", code[:m.start()]):
            continue  # "struct stat st", a declaration
        args = arguments(code_on, m.end())
        if args and not CONSTANT.match(args[0]) and not PARAMETER.match(args[0]):
            lookups.append(m.group(1) + "(")
    for m in LOOKUP_AT.finditer(code):
        args = arguments(code_on, m.end())
        if args and args[0] == "AT_FDCWD" and len(args) > 1 and not CONSTANT.match(args[1]):
            lookups.append(m.group(1) + "(AT_FDCWD")
    lookups += ["filesystem::" + m.group(1) + "(" for m in FS_LOOKUP.finditer(code)]
    for m in SPAWN.finditer(code):
        if declared(code, m):
            continue  # a declaration or definition of such a function
        if re.search(r"(?:\bbool|\bint|\bvoid|\w\s*[*&]|::)\s*$", code[:m.start()]) and "=" not in code[:m.start()] \
                and "return" not in code[:m.start()]:
            continue
        args = flat_arguments(arguments(code_on, m.end()))
        loose = [a for a in args if not CONSTANT.match(a) and not RUN_SAFE.search(a)]
        if loose and not PARAMETER.match(args[0]):
            runs.append(m.group(1) + "(" + loose[0])
    # The text a log line or the updater's CmdText shows is no run.
    if "CmdText(" not in code and not LOGGING.search(code):
        for s in strings:
            m = PROGRAM.search(s)
            if m:
                changes.append('"' + s[m.start(0):].strip(" ;&|(`").split()[0] + '"')
    return found, changes, reads, lookups, runs


def leaky_calls(code, strings, rest=""):
    """The calls of a line of code that make a descriptor a program started later would keep
    open: an open with its flags in full and no O_CLOEXEC, a stream mode without "e", a call
    that cannot ask for the flag (dup2 among them, which only a child's own set-up may make),
    one that can and is not given it."""
    code_on = code + "\n" + rest
    leaky = []
    for m in CLOEXEC_OPEN.finditer(code):
        if declared(code, m):
            continue
        if m.group(1) == "creat":
            leaky.append("creat(")
            continue
        args = arguments(code_on, m.end())
        at = CLOEXEC_FLAGS_ARG[m.group(1)]
        if at < len(args) and FULL_FLAGS.match(args[at]) and "O_CLOEXEC" not in args[at]:
            leaky.append(m.group(1) + "(" + args[at])
    for m in CLOEXEC_STREAM.finditer(code):
        if declared(code, m):
            continue
        args = arguments(code_on, m.end())
        if len(args) > 1 and args[1] == '""':
            # The mode is the literal of the line at its place among the line's literals.
            k = code[:m.end()].count('""') + args[0].count('""')
            if k < len(strings) and "e" not in strings[k]:
                leaky.append(m.group(1) + '("' + strings[k] + '"')
    leaky += [m.group(1) + "(" for m in CLOEXEC_NEVER.finditer(code) if not declared(code, m)]
    for m in CLOEXEC_ASKED.finditer(code):
        if declared(code, m):
            continue
        args = arguments(code_on, m.end())
        at = CLOEXEC_ASKED_ARG[m.group(1)]
        if at >= len(args) or "CLOEXEC" not in args[at]:
            leaky.append(m.group(1) + "(")
    return leaky


def flat_arguments(args):
    """The arguments of a call with the items of a braced list among them."""
    out = []
    for a in args:
        if a.startswith("{") and a.endswith("}"):
            out += flat_arguments(arguments(a[1:-1] + ")", 0))
        elif a:
            out.append(a)
    return out


# A file none of whose text could make a raw open or a change by path is not scanned.
MAYBE = re.compile(r'open|fstream|xmlRead|xmlParse|mkfifo|creat|unlink|rmdir|remove|rename|mkdir|mknod|'
                   r'stat|chdir|glob|ftw|realpath|access|mount|xattr|scandir|ReadFileImage|VLIBCFile|'
                   r'Open|exec|Exec|Spawn|Run|system|popen|posix_spawn|mkstemp|pipe|dup|accept|inotify|epoll|socket|'
                   r'memfd|eventfd|signalfd|timerfd|'
                   r'chmod|chown|truncate|utime|link|filesystem|fs\s*::|\b(?:rm|cp|mv|ln)\b')


def marker(pattern, lines, number):
    """The marker of pattern that line number (from 1) carries in its comment, or that a
    comment line right above it carries; None when neither does."""
    found = pattern.search(lines[number - 1][1])
    if not found and number > 1:
        above_code, above_comment, _ = lines[number - 2]
        if not above_code.strip():
            found = pattern.search(above_comment)
    return found


def check_file(path, shown):
    """The complaints about one source file."""
    with open(path, encoding="utf-8", errors="replace") as f:  # path-ok: a source file of the tree
        text = f.read()
    if not MAYBE.search(text):
        return []
    lines = scan(text)
    complaints = []
    for number, (code, _, strings) in enumerate(lines, 1):
        rest = "\n".join(c for c, _, _ in lines[number:number + 12])
        leaky = leaky_calls(code, strings, rest)
        if leaky:
            c = marker(CLOEXEC_MARKER, lines, number)
            what = " ".join(", ".join(dict.fromkeys(leaky)).split())
            if not c:
                complaints.append(f"{shown}:{number}: {what}: not close-on-exec: {CLOEXEC_HINT}")
            elif not c.group(1):
                complaints.append(f"{shown}:{number}: {what}: the cloexec-ok marker gives no reason")
        found, changes, reads, lookups, runs = calls_of(code, strings, rest)
        if not (found or changes or reads or lookups or runs):
            continue
        m = marker(MARKER, lines, number)
        if m and m.group(1):
            continue
        what = " ".join(", ".join(dict.fromkeys(found + changes + reads + lookups + runs)).split())
        if m:
            complaints.append(f"{shown}:{number}: {what}: the path-ok marker gives no reason")
        else:
            hint = "; ".join(h for h, kind in ((HINT, found), (CHANGE_HINT, changes), (READER_HINT, reads),
                                               (LOOKUP_HINT, lookups), (RUN_HINT, runs)) if kind)
            complaints.append(f"{shown}:{number}: raw {what}: {hint}")
    return complaints


def sources(root):
    for area in AREAS:
        top = os.path.join(root, area)
        for folder, dirs, files in os.walk(top):
            dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS)
            for name in sorted(files):
                if name.endswith(SUFFIXES):
                    yield os.path.join(folder, name)


def check_tree(root):
    complaints = []
    for path in sources(root):
        complaints += check_file(path, os.path.relpath(path, root))
    return complaints


@contextlib.contextmanager
def scratch_tree(script, failures):
    """A scratch copy of the tree's areas and a run of the check script over it, which returns
    (status, output): (folder, run).  The copy as it is must pass, else failures says so."""
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with tempfile.TemporaryDirectory() as scratch:
        for area in AREAS:
            shutil.copytree(os.path.join(here, area), os.path.join(scratch, area),
                            ignore=shutil.ignore_patterns(*SKIP_DIRS))

        def run():
            r = subprocess.run([sys.executable, script, scratch], capture_output=True, text=True)
            return r.returncode, r.stdout

        rc, out = run()
        if rc != 0:
            failures.append("the scratch copy itself does not pass:\n" + out)
        yield scratch, run


def self_test():
    """The check passes on a scratch copy of the tree and fails on each planted open or change
    by path.  A plant is (text, whether it is refused, the line of the text it is told on:
    its last when None)."""
    plants = [
        ('    FILE *fp = fopen("/etc/planted.conf", "r");\n', True, None),
        ('    int fd = ::open(kPlanted, O_RDONLY);\n', True, None),
        ('    std::ifstream in("/etc/planted.conf");\n', True, None),
        ('    VLIBCExec("/bin/cp", "-f", "/tmp/a", "/etc/planted.conf", nullptr);\n', True, None),
        ('    DIR *d = opendir(kPlanted);  // path-ok:\n', True, None),  # a marker without a reason
        ('    int fd = open(kPlanted, O_RDONLY | O_CLOEXEC);  // path-ok: the caller\'s device\n', False, None),
        ('    // path-ok: the caller\'s device\n    int fd = open(kPlanted, O_RDONLY | O_CLOEXEC);\n', False, None),
        ('    VLIBC_LOG(LOG_ERR, "fopen(%s) failed", kPlanted);  // fopen( in a comment\n', False, None),
        # Removals and changes by path, each kind.
        ('    unlink(szPath);\n    return unlink(szPath);\n', True, None),
        ('    else unlink(szPath);\n', True, None),
        ('    ::rmdir(szPath);\n', True, None),
        ('    remove(szPath);\n', True, None),
        ('    std::rename(szOld, szNew);\n', True, None),
        ('    std::remove(szPath);\n', True, None),
        ('    if (mkdir(szPath, 0755) != 0) {}\n', True, None),
        ('    mknod(szPath, S_IFIFO | 0600, 0);\n', True, None),
        ('    chmod(szPath, 0777);\n', True, None),
        ('    chown(szPath, 0, 0);\n', True, None),
        ('    lchown(szPath, 0, 0);\n', True, None),
        ('    truncate(szPath, 0);\n', True, None),
        ('    utime(szPath, nullptr);\n', True, None),
        ('    utimes(szPath, tv);\n', True, None),
        ('    link(szOld, szNew);\n', True, None),
        ('    symlink(szTarget, szPath);\n', True, None),
        ('    std::filesystem::remove_all(folder);\n', True, None),
        ('    fs::rename(from, to, ec);\n', True, None),
        ('    std::filesystem::create_directories(folder);\n', True, None),
        ('    unlinkat(AT_FDCWD, szPath, 0);\n', True, None),
        ('    renameat(AT_FDCWD, szOld, dirFd, szNew);\n', True, None),
        ('    lutimes(szPath, tv);\n    lchmod(szPath, 0600);\n', True, 1),
        ('    lchmod(szPath, 0600);\n', True, None),
        ('    VLIBCExec("/bin/ln", "-sf", szTarget, szPath, nullptr);\n', True, None),
        ('    Run({"/bin/chown", "-R", "1024:100", path});\n', True, None),
        ('    renameat2(dirFd, szOld,\n              AT_FDCWD, szNew, RENAME_NOREPLACE);\n', True, 1),
        ('    mkdirat(AT_FDCWD, szPath, 0700);\n', True, None),
        ('    fchmodat(AT_FDCWD, szPath, 0600, 0);\n', True, None),
        ('    fchownat(AT_FDCWD, szPath, 0, 0, AT_SYMLINK_NOFOLLOW);\n', True, None),
        ('    utimensat(AT_FDCWD, szPath, times, 0);\n', True, None),
        ('    linkat(dirFd, szOld, AT_FDCWD, szNew, 0);\n', True, None),
        ('    symlinkat(szTarget, AT_FDCWD, szPath);\n', True, None),
        ('    VLIBCExec("/bin/rm", "-rf", "--", szPath, nullptr);\n', True, None),
        ('    Run({"rm", "-f", path});\n', True, None),
        ('    snprintf(cmd, sizeof cmd, "/bin/mv -f %s %s", a, b);\n', True, None),
        ('    System("cd /tmp && rm -rf planted");\n', True, None),
        ('    VLIBCExec("/bin/mkdir", "-p", szPath, nullptr);\n', True, None),
        ('    VLIBCExec("/bin/chmod", "0777", szPath, nullptr);\n', True, None),
        ('    unlink(szPath);  // path-ok:\n', True, None),
        # Reads through the core's fixed-path readers, walks and lookups, and programs, given a
        # path that is no constant.
        ('    if (!vlibc::ReadFileImage(kUnit, szQueue, data)) {}\n', True, None),
        ('    vlibc::UniqueFd fd = vlibc::OpenRegular(path.c_str());\n', True, None),
        ('    VLIBCFileGetLine(szQueue, 1, szLine, sizeof szLine);\n', True, None),
        ('    int r = VLIBCFileGetKeyValue(\n        szFile, "key", szValue, sizeof szValue, 0);\n', True, 1),
        ('    if (stat(szPath, &st) != 0) {}\n', True, None),
        ('    lstat(path.c_str(), &st);\n', True, None),
        ('    chdir(szDir);\n', True, None),
        ('    glob(pattern.c_str(), 0, nullptr, &g);\n', True, None),
        ('    nftw(szTop, Visit, 16, FTW_PHYS);\n', True, None),
        ('    char *real = realpath(szPath, nullptr);\n', True, None),
        ('    if (access(szPath, F_OK) == 0) {}\n', True, None),
        ('    statfs(szVolume, &sfs);\n', True, None),
        ('    mount(szDev, szMountPoint, "ext4", 0, nullptr);\n', True, None),
        ('    getxattr(szPath, "user.x", buf, sizeof buf);\n', True, None),
        ('    llistxattr(szPath, buf, sizeof buf);\n', True, None),
        ('    fstatat(AT_FDCWD, szPath, &st, AT_SYMLINK_NOFOLLOW);\n', True, None),
        ('    if (std::filesystem::exists(path)) {}\n', True, None),
        ('    VLIBCExec(VEXO_ACL_TOOL, "-enforce-inherit", szDst, nullptr);\n', True, None),
        ('    Run({kAclTool, "-copy", szSrc, szDst});\n', True, None),
        ('    vlibc::ProcRunLine(fit, {"/usr/bin/xz", "-t", path});\n', True, None),
        ('    vlibc::ProcSpawnWords({kSqlite, szDb, kQuery});\n', True, None),
        ('    system(szCmd);\n', True, None),
        ('    FILE *fp = popen(cmd.c_str(), "re");  // path-ok: a device\n', False, None),
        ('    FILE *fp = popen(cmd.c_str(), "r");\n', True, None),
        ('    execv(szProgram, argv);\n', True, None),
        ('    posix_spawn(&pid, kTool, &actions, nullptr, argv, envp);\n', True, None),
        # Their sound forms: constants, descriptors, the object root holds.
        ('    vlibc::ReadFileImage(kUnit, "/etc/vexoinfo.conf", data);\n    OpenRegular(kConf);\n'
         '    VLIBCFileGetKeyValue(SZF_VEXOINFO, "key", v, sizeof v, 0);\n'
         '    stat("/etc/vexoinfo.conf", &st);\n    struct stat st;\n    int stat(const char *p, struct stat *st);\n'
         '    fstatat(dirFd, szName, &st, AT_SYMLINK_NOFOLLOW);\n    fgetxattr(fd, "user.x", buf, sizeof buf);\n'
         '    statfs(VEXO_ROOT "/volume1", &sfs);\n', False, None),
        ('    VLIBCExec(VEXO_ACL_TOOL, "-enforce-inherit", vlibc::ProcSelfFd(fd.get()).c_str(), nullptr);\n'
         '    Run({kAclTool, "-copy", ProcSelfFd(src), ProcSelfFd(dst)});\n'
         '    vlibc::ProcSpawnWords({"/usr/bin/xz", "-t", std::to_string(n)}, vlibc::kRedirectQuiet);\n'
         '    system("/usr/bin/true");\n    VLIBCExec(VEXO_RC_DIR "/S01svc.sh", "start", nullptr);\n'
         '    int Run(const char *const argv[]);\n', False, None),
        # Sound: from a real descriptor, not a path step, or marked.
        ('    unlinkat(dirFd, szName, 0);\n    renameat2(dirFd, a, dirFd, b, RENAME_NOREPLACE);\n'
         '    mkdirat(dirfd(d.get()), szName, 0700);\n    fchmodat(fd, szName, 0600, 0);\n'
         '    symlinkat(szTarget, dirFd, szName);\n    utimensat(fd, nullptr, times, 0);\n', False, None),
        ('    v.erase(std::remove(v.begin(), v.end(), x), v.end());\n    list.remove(x);\n'
         '    p->rename(x);\n    n = readlink(szPath, buf, sizeof buf);\n    fchmod(fd, 0600);\n', False, None),
        ('    unlink(szPath);  // path-ok: root\'s own folder\n', False, None),
        ('    // path-ok: root\'s own folder\n    VLIBCExec("/bin/rm", "-rf", "--", szPath, nullptr);\n', False, None),
        ('    vlibc::ScopeExit remove([&] { Done(); });\n    std::unique_ptr<T> link(p);\n', False, None),
        ('    VLIBC_LOG(LOG_ERR, "rm -rf %s failed", szPath);\n    const char *w = "cpu";\n', False, None),
        # Descriptors a program started later would keep open.
        ('    int fd = open(kPlanted, O_RDONLY | O_NONBLOCK);  // path-ok: the caller\'s device\n', True, None),
        ('    UniqueFd fd(openat(dirFd, szName,\n                       O_RDONLY | O_NOFOLLOW));\n', True, 1),
        ('    FILE *fp = fopen(kPlanted, "r");  // path-ok: /proc\n', True, None),
        ('    FILE *fp = popen("/bin/true", "w");\n', True, None),
        ('    int fd = mkstemp(tmpl);\n', True, None),
        ('    if (pipe(fds) != 0) {}\n', True, None),
        ('    int copy = dup(fd);\n', True, None),
        ('    dup2(fd, STDOUT_FILENO);\n', True, None),
        ('    if (pipe2(fds, O_NONBLOCK) != 0) {}\n', True, None),
        ('    UniqueFd sock(socket(AF_UNIX, SOCK_STREAM, 0));\n', True, None),
        ('    int m = memfd_create("table", 0);\n', True, None),
        ('    dup2(fd, STDOUT_FILENO);  // cloexec-ok:\n', True, None),
        # Their sound forms: the flag asked for, flags a caller gives, a child's own streams.
        ('    int fd = openat(dirFd, szName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);  // path-ok: a walk\n'
         '    UniqueFd f(open(kConf, flags | O_NOFOLLOW));  // path-ok: the core\'s open\n'
         '    FILE *fp = fopen("/proc/mounts", "re");  // path-ok: /proc\n'
         '    int t = mkostemp(tmpl, O_CLOEXEC);\n    if (pipe2(fds, O_CLOEXEC) != 0) {}\n'
         '    int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);\n    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {}\n'
         '    UniqueFd sock(socket(family, type | SOCK_CLOEXEC, 0));\n    int m = memfd_create("t", MFD_CLOEXEC);\n'
         '    dup2(fd, STDOUT_FILENO);  // cloexec-ok: the child\'s own stream\n'
         '    // cloexec-ok: the child\'s own stream\n    dup2(fd, STDERR_FILENO);\n', False, None),
    ]
    failures = []
    with scratch_tree(os.path.abspath(__file__), failures) as (scratch, run):
        shown = os.path.join("storage", "planted_unit.cpp")
        target = os.path.join(scratch, shown)
        for k, (text, bad, at) in enumerate(plants):
            with open(target, "w") as f:  # path-ok: a scratch file of the self-test
                f.write("// A unit planted by the check's self-test.\nvoid Planted() {\n" + text + "}\n")
            want = f"{shown}:{2 + (at or text.count(chr(10)))}: "
            if k == 0:  # the whole command once: its status and its line
                rc, out = run()
                if rc != 1 or want not in out:
                    failures.append(f"not caught ({want!r} expected): {text!r}\n{out}")
                continue
            out = "\n".join(check_file(target, shown))
            if bad and want not in out:
                failures.append(f"not caught ({want!r} expected): {text!r}\n{out}")
            if not bad and out:
                failures.append(f"refused though sound: {text!r}\n{out}")
    for f in failures:
        print(f)
    print("self-test:", "failed" if failures else "passed")
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    complaints = check_tree(root)
    for c in complaints:
        print(c)
    if complaints:
        print(f"{len(complaints)} line(s) open or change a path another way or leave a descriptor open across an exec: "
              "mend or mark each line above")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
