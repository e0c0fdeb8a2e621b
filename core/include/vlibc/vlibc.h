// The core library, all of it.
#ifndef VLIBC_VLIBC_H
#define VLIBC_VLIBC_H

#include "vlibc/bdb.h"
#include "vlibc/conf.h"
#include "vlibc/crypt.h"
#include "vlibc/err.h"
#include "vlibc/file.h"
#include "vlibc/lock.h"
#include "vlibc/mresult.h"
#include "vlibc/plugin.h"
#include "vlibc/proc.h"
#include "vlibc/str.h"
#include "vlibc/szhash.h"
#include "vlibc/szlist.h"
#include "vlibc/unicode.h"
#include "vlibc/xstat.h"

#endif
