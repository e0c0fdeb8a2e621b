/*
 * Runs UPDTMain on the unchanged command line and returns its result.
 */
#include <signal.h>

#include "vexo/updater.h"

int main(int argc, char **argv) {
    // An ignored SIGCHLD survives exec and would make system() return -1.
    signal(SIGCHLD, SIG_DFL);
    return UPDTMain(argc, argv);
}
