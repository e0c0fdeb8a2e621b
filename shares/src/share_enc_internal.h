// Shared by the units of the share encryption.
#ifndef SHARES_SHARE_ENC_INTERNAL_H
#define SHARES_SHARE_ENC_INTERNAL_H

#include <initializer_list>
#include <string>
#include <string_view>

#include "share_internal.h"
#include "vexo/share_enc.h"

namespace vexoenc {

inline constexpr char kWrap[] = "/usr/vexo/sbin/ecryptfs-wrap-passphrase";
inline constexpr char kUnwrap[] = "/usr/vexo/sbin/ecryptfs-unwrap-passphrase";
inline constexpr char kRewrap[] = "/usr/vexo/sbin/ecryptfs-rewrap-passphrase";
inline constexpr char kMount[] = "/usr/vexo/sbin/mount.ecryptfs";
inline constexpr char kKeyctl[] = "/usr/vexo/sbin/keyctl";
inline constexpr char kUmount[] = "/bin/umount";
inline constexpr char kNotify[] = "/usr/vexo/bin/vexokxmnotify";

// A string that is wiped before its memory goes back.
class Secret {
public:
    Secret() { s_.reserve(256); }
    explicit Secret(std::string_view text) : Secret() { s_.assign(text); }
    ~Secret() { Wipe(); }
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    std::string &str() { return s_; }
    const char *c_str() const { return s_.c_str(); }
    void Wipe();

private:
    std::string s_;
};

// The name as one path component (not empty, no '/', not "." or ".."):
// names are put into key-file and export-file paths.  false with 0x0D00.
bool NameIsComponent(const char *szName);
// VEXO_SHARE_ENC_KEY_DIR "/" name.
std::string KeyFileOf(const char *szName);
// The request's key file, defaulted to that of its name.
void DefaultKeyFile(SHARE_ENC_REQUEST *pReq);
// The MD5-crypt setting of the system ("$1$" and the salt), from the factory
// settings; false (logged) when it is missing or not such a setting.
bool CryptSetting(Secret *pSetting);
// The MD5-crypt of text with setting; false (logged) on failure.
bool Md5Crypt(const char *szText, const char *szSetting, Secret *pOut);
// The wrapping passphrase of a name; false on failure.
bool WrapPassphrase(const char *szName, Secret *pOut);

// Runs a tool of the passphrase family with its one argument, the secret
// lines on its standard input (each followed by a newline), its output in
// *pOut or dropped.  The exit status as the shell reports it (255 when it
// could not be run at all, -1 when the pipes or the fork failed).
int RunKeyTool(const char *szTool, const char *szArg, std::initializer_list<const char *> lines,
               Secret *pOut = nullptr);

// Runs a program by argument vector, its streams on /dev/null: its exit
// status; *pStarted (when given) false when it could not be run at all.
int Run(std::initializer_list<std::string_view> words, bool *pStarted = nullptr);

// The share record a request acts on: its own, or one read by name (then
// owned here and written back by the action on success).
struct RecordOf {
    VEXO_SHARE *p = nullptr;
    bool owned = false;
    RecordOf() = default;
    RecordOf(const RecordOf &) = delete;
    RecordOf &operator=(const RecordOf &) = delete;
    ~RecordOf() {
        if (owned) {
            VEXOShareFree(p);
        }
    }
};
// false (logged "VEXOShareGet(%s) failed, vexoerr=0x%04X") when it must be read and cannot.
bool GetRecord(SHARE_ENC_REQUEST *pReq, RecordOf *pRecord, const char *unit, int line);
// Writes a record read by the action back through the share setter.
int PutRecord(const RecordOf &record, const char *unit, int line);

// 1 when a file system is mounted exactly on path, 0 when none, -1 when the
// mount table cannot be read.
int IsMountPoint(const char *szPath);

// The actions that have no unit of their own.
int EncMount(SHARE_ENC_REQUEST *pReq);
int EncExport(SHARE_ENC_REQUEST *pReq);
int EncRename(SHARE_ENC_REQUEST *pReq);
int EncRemove(SHARE_ENC_REQUEST *pReq, bool fDelete);

}  // namespace vexoenc

#endif
