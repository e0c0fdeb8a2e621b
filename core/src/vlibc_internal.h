// The common include of the core library's own units: the toolkit it shares with the
// maker's other libraries (unit and error macros, scope guards, the fixed-name open,
// whole files, text helpers), which those include by its names in vlibc/impl/.
#ifndef VLIBC_INTERNAL_H
#define VLIBC_INTERNAL_H

#include "vlibc/impl/file_image.h"
#include "vlibc/impl/fixed_name.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"

#endif
