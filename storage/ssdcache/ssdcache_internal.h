// Shared by the SSD-cache units: the SSD-cache library as one operation sees
// it, the records it hands out, and the settings that size a cache.
#ifndef VEXO_SSDCACHE_INTERNAL_H
#define VEXO_SSDCACHE_INTERNAL_H

#include <stdint.h>
#include <syslog.h>

#include "platform/flashcache.h"
#include "vexo/space_task.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"

namespace vexossd {

// The library as one operation uses it: opened on the first entry point it
// asks for, closed when the operation ends.
class Lib {
public:
    Lib() = default;
    Lib(const Lib &) = delete;
    Lib &operator=(const Lib &) = delete;
    ~Lib() { VEXOSpaceLibClose(handle_); }

    // The entry point, or nullptr; logs nothing of its own.
    template <typename F>
    F Find(const char *name) {
        return reinterpret_cast<F>(VEXOSpaceLibSymbolGet(&handle_, VEXO_FLASHCACHE_LIB, name));
    }
    // The entry point, or nullptr logged as the library's failure at the
    // caller's unit and line.
    template <typename F>
    F Get(const char *name, const char *unit, int line) {
        F fn = Find<F>(name);
        if (!fn) {
            syslog(LOG_ERR, "%s:%d Failed to dlopen [%s] of [%s]", unit, line, name, VEXO_FLASHCACHE_LIB);
        }
        return fn;
    }

private:
    void *handle_ = nullptr;
};

// The library's entry point `name` through lib: nullptr (logged) when missing.
#define FLASHCACHE_SYM(lib, name) (lib).Get<decltype(&name)>(#name, kUnit, __LINE__)
// The same without a log line.
#define FLASHCACHE_FIND(lib, name) (lib).Find<decltype(&name)>(#name)

// Statistics of one cache, given back to the library when the scope ends (a
// library without VEXOFlashCacheStatFree is logged and keeps them).
class Stat {
public:
    Stat(Lib &lib, const char *unit, int line) : lib_(lib), unit_(unit), line_(line) {}
    Stat(const Stat &) = delete;
    Stat &operator=(const Stat &) = delete;
    ~Stat();
    // VEXOFlashCacheStatGet for the cache device szCacheDev: its answer (below
    // 0 also for a missing entry point, which is logged).
    int Get(const char *szCacheDev);
    FLASHCACHE_STAT *get() const { return p_; }

private:
    Lib &lib_;
    const char *unit_;
    int line_;
    FLASHCACHE_STAT *p_ = nullptr;
};

// Statistics of lib, logged at the caller's unit and line.
#define FLASHCACHE_STAT_OF(lib) ::vexossd::Stat((lib), kUnit, __LINE__)

// A configuration list from the library, given back to it when the scope ends.
class ConfList {
public:
    explicit ConfList(Lib &lib) : lib_(lib) {}
    ConfList(const ConfList &) = delete;
    ConfList &operator=(const ConfList &) = delete;
    ~ConfList();
    FLASHCACHE_CONF *get() const { return p_; }
    FLASHCACHE_CONF **addr() { return &p_; }

private:
    Lib &lib_;
    FLASHCACHE_CONF *p_ = nullptr;
};

// Creates a cache of the SSD space szSsdPath over szUnderPath, as large as both
// the SSD and the configuration's device and the memory allow, with the
// configuration's parameters; its device path into szDev
// (FLASHCACHE_DEV_PATH_SIZE bytes).  false when it fails (logged).
bool CacheCreate(Lib &lib, const FLASHCACHE_CONF &conf, const char *szSsdPath, const char *szUnderPath, char *szDev);

// Replaces a text of a library record by a heap copy of szValue, freeing the
// old one.  false when the copy cannot be had (the old text stays).
bool ReplaceText(char **pszField, const char *szValue);

// A decimal number of a settings file: 1 with *pValue set (a value that is no
// positive number reads as 0), 0 when the key is absent, -1 when the file
// cannot be read.
int SettingGet(const char *szFile, const char *szKey, uint64_t *pValue);

}  // namespace vexossd

#endif
