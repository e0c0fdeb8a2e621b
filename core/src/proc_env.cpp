/*
 * Builds a child's environment from this process's own with one variable set anew; the other
 * entries are borrowed pointers into environ, not copies.
 */
#include <string.h>

#include "vlibc/impl/child.h"

extern char **environ;

namespace vlibc {

ProcEnv::ProcEnv(const char *name, const char *value) : own_(std::string(name) + "=" + value) {
    const size_t nameLen = strlen(name);
    for (char **e = environ; e && *e; ++e) {
        // The '=' test spares longer names: setting PATH keeps PATHS=1.
        if (strncmp(*e, name, nameLen) != 0 || (*e)[nameLen] != '=') {
            ptrs_.push_back(*e);
        }
    }
    ptrs_.push_back(own_.data());
    ptrs_.push_back(nullptr);
}

ProcEnv::~ProcEnv() { explicit_bzero(own_.data(), own_.size()); }

}  // namespace vlibc
