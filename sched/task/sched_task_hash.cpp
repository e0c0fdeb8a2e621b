// A task and the key/value pairs of its task-file section, both ways.
#include <stdio.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string_view>

#include "sched_internal.h"
#include "vlibc/str.h"

VLIBC_UNIT("sched_task_hash");

namespace {

// Room for the base64 text of the longest command.
constexpr int kCmdBase64Size = 32768;

// The text cut to the field, less one byte for its NUL (as snprintf "%s").
void CopyCut(char *field, int cbField, const char *text) {
    if (cbField <= 0) {
        return;
    }
    const size_t n = strnlen(text, static_cast<size_t>(cbField) - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

// The rows of a task from the values get(key, row) gives for their keys
// (NULL: none; the command's text is asked for with row -1).
// cmdZeroed: the task held only zeros before.
template <class Get>
int FillTask(VEXO_SCHED_TASK *pTask, const Get &get, bool decodeCmd, bool cmdZeroed = false) {
    SCHED_PARM parm_table[SCHED_PARM_COUNT];
    SchedParmTableBuild(parm_table, pTask);
    for (int i = 0; i < SCHED_PARM_COUNT; ++i) {
        const SCHED_PARM &p = parm_table[i];
        if (!p.isInFile) {
            continue;  // backend and next trigger time keep their values
        }
        const char *value = get(p.szKey, i);
        if (!value) {
            if (decodeCmd && p.isRequired) {
                VLIBC_ERR(VLIBC_E_NOTFOUND);
                VLIBC_LOG(LOG_ERR, "Get hash value failed. key:[%s]. " VLIBC_ERR_FMT, p.szKey, VLIBC_ERR_ARGS);
                return -1;
            }
            value = p.szDefault;
        }
        if (p.enum_list) {
            int v = SchedEnumFromName(p.enum_list, value);
            if (v != -1) {
                *static_cast<int *>(p.pValue) = v;  // a name not in the list leaves the field
            }
        } else if (p.fnFromHashStr) {
            if (p.fnFromHashStr(p.pValue, value) != 0) {
                VLIBC_LOG(LOG_ERR, "parm_table[%d].fnFromHashStr failed.", i);
                return -1;
            }
        } else {
            CopyCut(static_cast<char *>(p.pValue), p.cbValue, value);
        }
    }
    if (!decodeCmd) {
        return 0;
    }
    // The command is stored in base64.  It is decoded from the stored text itself:
    // the text of a long command is longer than the field it decodes into.
    const char *text = get("cmd", -1);
    int cb = static_cast<int>(sizeof pTask->cmd) - 1;
    // The field is zeroed whole, as the decoder finds it; in a task that held
    // only zeros only the text its row copied there is left to clear.
    memset(pTask->cmd, 0, cmdZeroed ? strnlen(pTask->cmd, sizeof pTask->cmd) : sizeof pTask->cmd);
    if (!VEXOEncodingBase64Decode(text, static_cast<int>(strlen(text)), pTask->cmd, &cb)) {
        VLIBC_LOG(LOG_ERR, "Base64 decoding failed. [%s] " VLIBC_ERR_FMT, text, VLIBC_ERR_ARGS);
        pTask->cmd[0] = '\0';
        return -1;
    }
    pTask->cmd[cb] = '\0';
    return 0;
}

// The row of each key a task takes ("cmd" among them): a flat table of the
// keys, looked up once for every pair of every task read.
class ParmIndex {
public:
    ParmIndex() {
        std::fill(std::begin(rows_), std::end(rows_), -1);
        vlibc::UniqueMalloc<VEXO_SCHED_TASK> t(static_cast<VEXO_SCHED_TASK *>(calloc(1, sizeof(VEXO_SCHED_TASK))));
        SCHED_PARM table[SCHED_PARM_COUNT];
        SchedParmTableBuild(table, t.get());
        for (int i = 0; i < SCHED_PARM_COUNT; ++i) {
            const std::string_view key = table[i].szKey;
            size_t pos = Hash(key) & kMask;
            while (rows_[pos] >= 0 && keys_[pos] != key) {
                pos = (pos + 1) & kMask;
            }
            if (rows_[pos] < 0) {  // the first row of a key, as a map would keep it
                keys_[pos] = key;
                rows_[pos] = i;
            }
        }
    }
    int Find(std::string_view key) const {
        for (size_t pos = Hash(key) & kMask;; pos = (pos + 1) & kMask) {
            if (rows_[pos] < 0) {
                return -1;
            }
            if (keys_[pos] == key) {
                return rows_[pos];
            }
        }
    }

private:
    static constexpr size_t kSize = 128;  // a power of two, well above the rows
    static constexpr size_t kMask = kSize - 1;
    static_assert(SCHED_PARM_COUNT * 2 <= kSize);
    static size_t Hash(std::string_view key) {
        uint32_t h = 2166136261u;  // FNV-1a
        for (const char c : key) {
            h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
        }
        return h ^ (h >> 15);
    }
    std::string_view keys_[kSize];
    int rows_[kSize];  // -1: a free entry
};

int ParmIndexOf(std::string_view key) {
    static const ParmIndex index;
    return index.Find(key);
}

}  // namespace

int SchedTaskFillFromHash(VEXO_SCHED_TASK *pTask, const VLIBC_SZHASH *pHash, bool decodeCmd) {
    return FillTask(
        pTask, [pHash](const char *key, int) { return VLIBCSzHashGetValue(pHash, key); }, decodeCmd);
}

int SchedTaskPairs::Read(std::string_view body) {
    std::fill(std::begin(has_), std::end(has_), false);
    bool any = false;
    const bool ok = vlibc::ForEachSectionPair(body, [&](std::string_view key, std::string_view value) {
        any = true;
        if (const int i = ParmIndexOf(key); i >= 0) {
            values_[i].assign(value);
            has_[i] = true;
        }
    });
    if (!ok) {
        std::fill(std::begin(has_), std::end(has_), false);
        return -1;
    }
    return any ? 1 : 0;
}

const char *SchedTaskPairs::Get(const char *szKey, int row) const {
    const int i = row >= 0 ? row : ParmIndexOf(szKey);
    return i >= 0 && has_[i] ? values_[i].c_str() : nullptr;
}

int SchedTaskPairs::FillTask(VEXO_SCHED_TASK *pTask, bool zeroed) const {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    return ::FillTask(pTask, [this](const char *key, int row) { return Get(key, row); }, true, zeroed);
}

extern "C" int SchedTaskFromHash(VEXO_SCHED_TASK *pTask, const VLIBC_SZHASH *pHash) {
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBC_CHECK_ARG(NULL != pHash, -1);
    return SchedTaskFillFromHash(pTask, pHash, true);
}

extern "C" int SchedTaskToHash(VLIBC_SZHASH **ppHash, const VEXO_SCHED_TASK *pTask) {
    VLIBC_CHECK_ARG(NULL != ppHash, -1);
    VLIBC_CHECK_ARG(NULL != *ppHash, -1);
    VLIBC_CHECK_ARG(NULL != pTask, -1);
    VLIBCSzHashClear(*ppHash);

    SCHED_PARM parm_table[SCHED_PARM_COUNT];
    // The table only reads the task here.
    SchedParmTableBuild(parm_table, const_cast<VEXO_SCHED_TASK *>(pTask));
    char number[4095];
    for (int i = 0; i < SCHED_PARM_COUNT; ++i) {
        const SCHED_PARM &p = parm_table[i];
        if (!p.isInFile) {
            continue;
        }
        const char *value;
        if (p.enum_list) {
            value = SchedEnumToName(p.enum_list, *static_cast<const int *>(p.pValue));
            if (!value) {
                continue;  // a value not in the list writes no key
            }
        } else if (p.ToHashStr) {
            if (p.ToHashStr(p.pValue, number, sizeof number) != 0) {
                VLIBC_LOG(LOG_ERR, "parm_table[%d].ToHashStr failed.", i);
                return -1;
            }
            value = number;
        } else {
            value = static_cast<const char *>(p.pValue);
        }
        if (VLIBCSzHashSetValue(ppHash, p.szKey, value) < 0) {
            VLIBC_LOG(LOG_ERR, "Set hash value failed. key:[%s], val:[%s]. " VLIBC_ERR_FMT, p.szKey, value,
                      VLIBC_ERR_ARGS);
            return -1;
        }
    }

    const char *cmd = VLIBCSzHashGetValue(*ppHash, "cmd");
    if (!cmd) {
        VLIBC_ERR(VLIBC_E_NOTFOUND);
        VLIBC_LOG(LOG_ERR, "Failed to get cmd in hash");
        return -1;
    }
    // Room for the whole encoding (the encoder clears all the room it is
    // given), as much as the longest command's and no more.
    const size_t cchCmd = strlen(cmd);
    const size_t cbEncoded = std::min<size_t>((cchCmd + 2) / 3 * 4 + 1, kCmdBase64Size);
    char small[1024];
    std::unique_ptr<char[]> big(cbEncoded > sizeof small ? new (std::nothrow) char[cbEncoded] : nullptr);
    char *const encoded = cbEncoded > sizeof small ? big.get() : small;
    if (!encoded) {
        VLIBC_ERR(VLIBC_E_NOMEM);
        VLIBC_LOG(LOG_ERR, "Base64 encoding failed. [%s] " VLIBC_ERR_FMT, cmd, VLIBC_ERR_ARGS);
        return -1;
    }
    if (!VEXOEncodingBase64Encode(cmd, static_cast<int>(cchCmd), encoded, static_cast<int>(cbEncoded), 1)) {
        VLIBC_LOG(LOG_ERR, "Base64 encoding failed. [%s] " VLIBC_ERR_FMT, cmd, VLIBC_ERR_ARGS);
        return -1;
    }
    if (VLIBCSzHashSetValue(ppHash, "cmd", encoded) < 0) {
        VLIBC_LOG(LOG_ERR, "set hash failed. key:[cmd], val:[%s] " VLIBC_ERR_FMT, encoded, VLIBC_ERR_ARGS);
        return -1;
    }

    // Each pair stays on one line of the file.
    VLIBC_SZHASH *hash = *ppHash;
    for (int i = 0; i < hash->nSlot; ++i) {
        if (hash->slots[i].szKey) {
            for (char *c = hash->slots[i].szValue; *c; ++c) {
                if (*c == '\n') {
                    *c = ' ';
                }
            }
        }
    }
    return 0;
}
