/*
 * Generates two shell scripts that answer in place of sfdisk. One has its partitions written into
 * its text as a chain of tests; the other reads and changes real partition tables through a copy
 * of the util-linux program. Both log their arguments before looking at them, in the form that
 * SfdiskArgsRecord builds, so a change to that form must be made in all three places.
 */
#include "tools/sfdisk_standin.h"

#include "sandbox/sandbox.h"

#include <stdio.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <string_view>

namespace vexotest {

namespace {

// A word the shell reads back as exactly this text.
std::string ShellQuote(std::string_view text) {
    // Within single quotes only the quote itself is special to the shell, so it's closed, escaped
    // and reopened: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : text) {
        if (c == '\'') {
            q += "'\\''";
        } else {
            q += c;
        }
    }
    return q + "'";
}

// Both "/dev/hda" and "hda" give "hda"; a text shorter than the prefix passes through unchanged.
std::string DiskName(std::string_view disk) {
    constexpr std::string_view dev = "/dev/";
    return std::string(disk.substr(0, dev.size()) == dev ? disk.substr(dev.size()) : disk);
}

}  // namespace

std::string SfdiskStandin(const std::vector<SfdiskPartition> &parts) {
    std::string s = "#!/bin/sh\n"
                    "# Stand-in for the platform's sfdisk: one line per known partition.\n"
                    "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> " +
                    std::string(kSfdiskArgsLog) +
                    "\n"
                    "printf '\\n' >> " +
                    std::string(kSfdiskArgsLog) +
                    "\n"
                    "[ \"$#\" -eq 4 ] && [ \"$1\" = -l ] && [ \"$2\" = -uS ] || exit 1\n";
    // Each partition adds a test that prints and exits, so of two entries with the same disk and
    // number the first one answers.
    for (const SfdiskPartition &p : parts) {
        std::string disk = DiskName(p.disk);
        // The end is inclusive: start 63 and size 273042 give 273104.
        uint64_t end = p.start + uint64_t(p.size) - 1;
        char type[16];
        // Hexadecimal without a prefix, so 0x83 is printed as "83".
        snprintf(type, sizeof type, "%x", p.type);
        std::string line = "/dev/" + disk + std::to_string(p.number) + " " + std::to_string(p.start) + " " +
                           std::to_string(end) + " " + std::to_string(p.size) + " " + type + " Linux";
        // The arguments are compared as text: "-N01" or a disk without "/dev/" matches nothing and
        // falls through to the final exit 1.
        s += "if [ \"$3\" = " + ShellQuote("-N" + std::to_string(p.number)) + " ] && [ \"$4\" = " +
             ShellQuote("/dev/" + disk) + " ]; then\n"
             "    printf '%s\\n' " + ShellQuote(line) + "\n"
             "    exit 0\n"
             "fi\n";
    }
    return s + "exit 1\n";
}

// A run without arguments is recorded as an empty line. Brackets inside an argument aren't
// escaped.
std::string SfdiskArgsRecord(const std::vector<std::string> &args) {
    std::string r;
    for (const std::string &a : args) {
        r += "[" + a + "]";
    }
    return r + "\n";
}

std::string SfdiskDiskStandin() {
    // parts() accepts dump fields written as "start=63," and as "start= 63,". After the listing
    // form, the signature is handled before deletion, and deletion before creation. For
    // --fast-delete, -1 becomes the range 1 to 1000000. Deleting a partition that doesn't exist
    // succeeds. Without -o the start is the previous partition's start plus size plus the gap: 63
    // + 273042 + 5 gives 273110, and a missing previous partition fails the run. A size of -1 is
    // passed on empty, and -E replaces the type with f.
    return std::string("#!/bin/sh\n"
                       "# Stand-in for the platform's sfdisk over the disks' real tables.\n"
                       "real=") + kSfdiskUtilLinux + "\nlog=" + kSfdiskArgsLog + R"SH(
for a in "$@"; do printf '[%s]' "$a"; done >> "$log"
printf '\n' >> "$log"
# The partitions of the disk: "<number> <start> <size> <type>" lines.
parts() {
    "$real" -d "$1" 2>/dev/null | awk -v disk="$1" '
        index($1, disk) == 1 && $2 == ":" {
            n = substr($1, length(disk) + 1); if (n !~ /^[0-9]+$/) next
            start = ""; size = ""; type = ""
            for (i = 3; i <= NF; i++) {
                f = $i; sub(/,$/, "", f)
                if (f ~ /^start=/) { start = substr(f, 7); if (start == "") { start = $(i + 1); sub(/,$/, "", start) } }
                if (f ~ /^size=/) { size = substr(f, 6); if (size == "") { size = $(i + 1); sub(/,$/, "", size) } }
                if (f ~ /^type=/) type = substr(f, 6)
            }
            print n, start, size, type
        }'
}
W="-q -f --no-reread --no-tell-kernel"
if [ "$#" -eq 4 ] && [ "$1" = -l ] && [ "$2" = -uS ]; then
    n=${3#-N}
    line=$(parts "$4" | awk -v n="$n" '$1 == n { print $2, $2 + $3 - 1, $3, $4 }')
    [ -n "$line" ] || exit 1
    echo "$4$n $line Linux"
    exit 0
fi
sig= del= num= gap= start= size= type= ext= disk=
while [ "$#" -gt 0 ]; do
    case "$1" in
    -M1) sig=1 ;;
    --fast-delete) shift; del=$1 ;;
    -N*) num=${1#-N} ;;
    -j*) gap=${1#-j} ;;
    -o*) start=${1#-o} ;;
    -z*) size=${1#-z} ;;
    -t*) type=${1#-t} ;;
    -E) ext=1 ;;
    -uS|-q|-f|-F|-D|-A|--no-reread) ;;
    -*) exit 1 ;;
    *) disk=$1 ;;
    esac
    shift
done
[ -b "$disk" ] || [ -f "$disk" ] || { echo "sfdisk: cannot open $disk" >&2; exit 1; }
if [ -n "$sig" ]; then
    [ "$(od -An -tx1 -j510 -N2 "$disk" | tr -d ' ')" = 55aa ] && exit 0
    printf '\125\252' | dd of="$disk" bs=1 seek=510 conv=notrunc,fsync 2>/dev/null
    exit $?
fi
if [ -n "$del" ]; then
    if [ "$del" = -1 ]; then a=1 b=1000000; else a=${del%:*} b=${del#*:}; fi
    for n in $(parts "$disk" | awk -v a="$a" -v b="$b" '$1 >= a && $1 <= b { print $1 }' | sort -rn); do
        "$real" $W --delete "$disk" "$n" || exit 1
    done
    exit 0
fi
[ -n "$num" ] || exit 1
if [ "$start" = 0 ] && [ "$size" = 0 ]; then
    parts "$disk" | awk -v n="$num" '$1 == n { f = 1 } END { exit !f }' || exit 0
    exec "$real" $W --delete "$disk" "$num"
fi
if [ -z "$start" ]; then
    prev=0
    if [ "$num" -gt 1 ]; then
        prev=$(parts "$disk" | awk -v n=$((num - 1)) '$1 == n { print $2 + $3 }')
        [ -n "$prev" ] || exit 1
    fi
    start=$((prev + ${gap:-0}))
fi
[ "$size" = -1 ] && size=
[ -n "$ext" ] && type=f
echo "start=$start, size=$size, type=$type" | "$real" $W -N "$num" "$disk"
)SH";
}

void PlaceSfdiskDiskStandin(Sandbox &sb) {
    // The real program has to be read from this path before the script takes its place there.
    std::ifstream in("/usr/sbin/sfdisk", std::ios::binary);
    std::ostringstream bin;
    bin << in.rdbuf();
    // A failed open shows in the stream state, while an empty file shows only in the copied text,
    // so both are tested.
    if (!in || bin.str().empty()) {
        throw std::runtime_error("util-linux sfdisk is not installed at /usr/sbin/sfdisk (Debian package fdisk)");
    }
    sb.PlaceProgram("/usr/sbin/sfdisk", SfdiskDiskStandin());
    sb.PlaceProgram(kSfdiskUtilLinux, bin.str());
}

}  // namespace vexotest
