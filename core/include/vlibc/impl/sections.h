// Sectioned files read or rewritten in one pass for readers and writers that
// treat many sections: the same results as the core's one-section functions
// called section by section, each of which reads the whole file again.  Part
// of the core library, for the maker's own libraries only.
#ifndef VLIBC_IMPL_SECTIONS_H
#define VLIBC_IMPL_SECTIONS_H

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vlibc/szhash.h"

namespace vlibc {

// A section of a file image: its name as VLIBCFileEnumSection lists it, and
// the body that VLIBCFileGetSection reads for that name (that of the first
// section of the name: the lines after its header up to the next line that
// begins with '[').
struct SectionSpan {
    std::string_view name;
    std::string_view body;
};

// The sections of a file image in file order, as VLIBCFileEnumSection lists
// them; false with 0x0100 (recorded at that unit) for a header line that it
// refuses as too long.
bool IndexSections(std::string_view data, std::vector<SectionSpan> &out);

// Reads a file once and indexes it: false with the code VLIBCFileEnumSection
// gives for the same file.
bool ReadSections(const char *path, std::string &data, std::vector<SectionSpan> &out, bool roomToGrow = false);

// The body VLIBCFileGetSection reads for a name; false when no section has it.
bool FindSectionBody(std::string_view data, std::string_view name, std::string_view &body);

// Sets the pairs of a section body into the hash as VLIBCFileGetSection does:
// the hash's item count then, or -1.
int GetSectionPairs(std::string_view body, VLIBC_SZHASH **ppHash);

// Each pair of a section body as GetSectionPairs sets it, in the body's order
// (a later pair of a key takes an earlier one's place), the key and the value
// views into the body.  true: GetSectionPairs fails on no body but for want of
// memory, which the visit takes none of.
bool ForEachSectionPair(std::string_view body,
                        const std::function<void(std::string_view, std::string_view)> &take);

// Appends a section exactly as VLIBCSzHash2File writes it to a stream (header
// "[%s]\n" unless section is NULL, the pairs in slot order through fmt);
// false with 0x0D00 and out as it was when that cannot be done.
bool AppendSection(std::string &out, const char *section, const VLIBC_SZHASH *hash, const char *fmt);

// Writes sections into an existing file in one rewrite, as calling for each
// in turn VLIBCFileSetSection (no new name) and, when that found none,
// VLIBCFileAddSection would leave it, with the same line format.  The later of
// two writes of one name wins.  1, or -1 with the code of the first of those
// calls that would fail.
int SetSections(const char *path, const std::vector<std::pair<std::string, const VLIBC_SZHASH *>> &sections,
                const char *szFormat);

// The text SetSections writes for a section, made once for SetSectionTexts:
// false when the name or the pairs cannot be written (0x0D00), or when the
// text would not read back as one body (then only SetSections, which writes
// such a section as the writes one by one do, leaves the same file).
bool SectionTextFor(std::string &out, const char *section, const VLIBC_SZHASH *hash, const char *szFormat);

// The body of a section's text (as SectionTextFor or AppendSection makes it):
// what follows its header line.
inline std::string_view SectionTextBody(std::string_view text) { return text.substr(text.find('\n') + 1); }

// SetSections for texts that SectionTextFor made: the file in one rewrite,
// the later of two writes of one name winning.  1, or -1.  ownFile: the file
// is this process's own, which no other process writes (its own temporary
// copy): it is read mapped, not copied.
int SetSectionTexts(const char *path, const std::vector<std::pair<std::string_view, std::string_view>> &sections,
                    bool ownFile = false);

// Removes the sections of the names from an existing file in one rewrite, as
// VLIBCFileRemoveSection called for each name in turn would leave it.  1 when
// one was there, 0 when none was (the file left as it is, 0x2000), or -1 with
// the code of the first of those calls that would fail; 0 for no names, with
// the file not read.
int RemoveSections(const char *path, const std::vector<std::string> &names);

}  // namespace vlibc

#endif
