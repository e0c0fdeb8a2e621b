// Shared by the plug-in units.
#ifndef VLIBC_PLUGIN_INTERNAL_H
#define VLIBC_PLUGIN_INTERNAL_H

#include "vlibc/impl/unit.h"

namespace vlibc {

// A text for a log line that may be NULL.
inline const char *OrNull(const char *s) { return s ? s : "(null)"; }

}  // namespace vlibc

#endif
