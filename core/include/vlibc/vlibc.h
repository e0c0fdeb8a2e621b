// The core library, all of it.
#ifndef VLIBC_VLIBC_H
#define VLIBC_VLIBC_H

#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/unicode.h"

#endif
