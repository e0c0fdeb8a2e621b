// Shared by the units of the virtual-space layers: the layer table, the
// lock guard and the line readers of the status file.
//
// The table has one row per layer type in layer order.  Each row is defined
// in its own file (vspace_impl_ha.cpp, vspace_impl_snapshot_org.cpp,
// vspace_impl_flashcache.cpp) by a function that returns it; the table is
// made of them at its first use.  Tests point the table at rows of their own
// with LayerTableSet.
#ifndef VEXO_VSPACE_INTERNAL_H
#define VEXO_VSPACE_INTERNAL_H

#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>
#include <string_view>

#include "vexo/vspace.h"

namespace vexovspace {

// The rows of the three layer types.
VSPACE_LAYER_OPS HaRow();
VSPACE_LAYER_OPS SnapshotOriginRow();
VSPACE_LAYER_OPS FlashCacheRow();

// The operations of the HA row (vspace_impl_ha.cpp).
extern "C" {
int HA_Create(const VSPACE_LAYER_INPUT *pInput, char *szOut);
int HA_Load(const VSPACE_LAYER_INPUT *pInput, char *szOut);
int HA_Delete(const VSPACE_LAYER_DEL_INPUT *pInput);
int HA_UnLoad(const VSPACE_LAYER_UNLOAD_INPUT *pInput);
int HA_SizeUpdate(const VSPACE_LAYER_SIZE_INPUT *pInput);
int HA_ParamCheck(const VSPACE_LAYER_CHECK_INPUT *pInput);
int HA_IsSupport(void);
}

// The table in layer order, ended by a row of type 0.
const VSPACE_LAYER_OPS *LayerTable();
// Makes LayerTable() answer rows (ended by a row of type 0) instead of the
// table of this system; NULL brings that back.
void LayerTableSet(const VSPACE_LAYER_OPS *rows);

// The row of a type, or NULL (nothing logged).
const VSPACE_LAYER_OPS *RowOf(int type);
// The type bit of a layer name, or -1.
int TypeOf(std::string_view name);
// 1 past the last row.
const VSPACE_LAYER_OPS *TableEnd(const VSPACE_LAYER_OPS *rows);

// Holds the flock of the status file for a scope.
class LayerLock {
public:
    LayerLock() = default;
    LayerLock(const LayerLock &) = delete;
    LayerLock &operator=(const LayerLock &) = delete;
    ~LayerLock() { VEXOVSpaceLayerUnlock(&fp_); }
    int Take(int op) { return VEXOVSpaceLayerLock(op, &fp_); }
    FILE **addr() { return &fp_; }

private:
    FILE *fp_ = nullptr;
};

// Removes the line of szKey ("" for the line of a space without UUID) from
// the status file, which the caller holds locked: 0 also when there is no
// such line or no file, -1 (logged).
int RemoveLine(const char *szKey);

// Calls fn(line) for each line of the stream, with its "\n" when it has one;
// fn returns false to stop.  false when reading failed.
template <typename Fn>
bool ForEachLine(FILE *fp, Fn &&fn) {
    char *buf = nullptr;
    size_t cb = 0;
    ssize_t n;
    bool more = true;
    while (more && (n = getline(&buf, &cb, fp)) >= 0) {
        more = fn(std::string_view(buf, static_cast<size_t>(n)));
    }
    const bool ok = !ferror(fp);
    free(buf);
    return ok;
}

// The entry of a line as the line-by-line readers cut it: from two characters
// after the first "=", the last two characters (closing quote and line feed)
// cut off.  false for a line without "=".
bool CutEntry(std::string_view line, std::string &entry);

// Walks the entries of the status file as the line-by-line readers read them,
// under the shared lock: fn(entry, hash) for each line with an entry, the hash
// emptied for it (the entry parser may replace it); fn returns false to stop.
// 0, or the error code for the caller to record when the hash or the file
// cannot be had.
int ForEachEntry(const std::function<bool(const std::string &entry, VLIBC_SZHASH **ppHash)> &fn);

// --- for the dispatchers

// The result the dispatchers take for an absent operation.
inline constexpr int kAbsent = -99;

// A row's Create or Load (op) into a zeroed device-path buffer: a layer that
// writes no path presents the empty path.  kAbsent when the row lacks it.
using BuildOp = int (*)(const VSPACE_LAYER_INPUT *, char *);
int CallBuild(BuildOp op, const VSPACE_LAYER_INPUT &in, char (&out)[VSPACE_LAYER_PATH_SIZE]);
// The row's Unload: its result, kAbsent when it has none (0xD900 recorded at
// the caller's unit and line).
int CallUnload(const VSPACE_LAYER_OPS *row, const VSPACE_LAYER_UNLOAD_INPUT &in, const char *unit, int line);
// The row's ParamCheck; an absent one refuses.
int ParamAllows(const VSPACE_LAYER_OPS *row, int spaceType, void *conf, int action);

// Records a new layer device under the row's name, with the space's
// "REFERENCE" and "SPACE": false when memory fails.
bool RecordLayer(VLIBC_SZHASH **ppHash, const SPACE_INFO *space, const VSPACE_LAYER_OPS *row, const char *path);

// Copies text into an out buffer given with a positive size: false when it
// does not fit (0x0100 recorded at the caller's unit).
bool CopyOutGiven(std::string_view text, char *out, int cb, const char *unit, int line);

}  // namespace vexovspace

#endif
