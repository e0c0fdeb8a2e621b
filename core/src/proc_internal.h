// The process units include the child-program runner by its name in vlibc/impl/.
#ifndef VLIBC_PROC_INTERNAL_H
#define VLIBC_PROC_INTERNAL_H

#include "vlibc/impl/child.h"

#endif
