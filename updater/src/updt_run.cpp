/*
 * Defines the one run record that the updater's steps share.
 */
#include "vexo/updater.h"

UPDT_RUN gUpdt;
