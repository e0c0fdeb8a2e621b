// The message key of every result code of a run, for the user interface.
#include "vexo/updater.h"

namespace {
// Codes 1, 2 and 3 share this key, so the key alone does not tell which of them ended the run.
constexpr const char kDirOp[] = "error_dirop";
// Shared by two separate pairs of codes, 4 and 5, then 18 and 19.
constexpr const char kBootMediaOp[] = "error_bootmediaop";
// Stands for codes 13, 26 and 33.
constexpr const char kPatch[] = "error_patch";
constexpr const char kMkfs[] = "error_mkfs";
// Fills the slots of codes that have no key of their own, such as 14 or 50, so that a lookup there
// still yields a string and not a null pointer.
constexpr const char kUnknown[] = "error_update_unknown";
}  // namespace

// The result code is the index: code 41 gives "error_apply_lock". An entry put in or taken out
// midway shifts the key of each later code, so new codes go at the end, together with
// UPDT_RESULT_KEY_COUNT. With the 51 entries here, a smaller count does not compile, while a
// larger one compiles and leaves null pointers at the tail. The array has no bounds check, so a
// reader must keep the code between 0 and the count less one.
extern "C" const char *const UPDT_RESULT_KEYS[UPDT_RESULT_KEY_COUNT] = {
    "upgrade_success",                     // 0
    kDirOp,                                // 1
    kDirOp,                                // 2
    kDirOp,                                // 3
    kBootMediaOp,                          // 4
    kBootMediaOp,                          // 5
    "error_read_ver",                      // 6
    "error_read_patch_ver",                // 7
    "error_read_mod",                      // 8
    "error_read_patch_mod",                // 9
    "error_version",                       // 10
    "error_model",                         // 11
    "error_company",                       // 12
    kPatch,                                // 13
    kUnknown,                              // 14
    "error_bkp_bootmedia",                 // 15
    "error_bootmedia_space",               // 16
    kUnknown,                              // 17
    kBootMediaOp,                          // 18
    kBootMediaOp,                          // 19
    kUnknown,                              // 20
    kUnknown,                              // 21
    kUnknown,                              // 22
    "error_memory",                        // 23
    "error_reboot",                        // 24
    "error_ha_remote",                     // 25
    kPatch,                                // 26
    kUnknown,                              // 27
    kUnknown,                              // 28
    kUnknown,                              // 29
    kUnknown,                              // 30
    kUnknown,                              // 31
    kMkfs,                                 // 32
    kPatch,                                // 33
    kMkfs,                                 // 34
    kMkfs,                                 // 35
    kUnknown,                              // 36
    kUnknown,                              // 37
    kUnknown,                              // 38
    kUnknown,                              // 39
    kUnknown,                              // 40
    "error_apply_lock",                    // 41
    kUnknown,                              // 42
    kUnknown,                              // 43
    kUnknown,                              // 44
    kUnknown,                              // 45
    "error_download",                      // 46
    kUnknown,                              // 47
    "error_upgrade_local_volume_abnormal", // 48
    "error_ha_is_not_healthy",             // 49
    kUnknown,                              // 50
};
