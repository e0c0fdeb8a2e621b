#include <signal.h>
#include <stdio.h>

static void PrintUsage() {
    fputs("KXM system updater\n"
          "updater [-h] [[-g][-v vol][-x]] [[-c before_network_start|before_service_start][-p version file]] [-d vol]\n"
          " -g: for group update\n"
          " -c: Do configuration upgrade\n"
          " -p: version file path for '-c' option \n"
          " -v: specify an avaible volume for upgrade task.\n"
          " -x: decompress hda1.tgz to VexoUpgrade.tar, default to mv hda1.tgz to VexoUpgrade.tar.gz\n"
          " -d: specify an upd@ter path and check version of system on disk.\n",
          stdout);
}

int main(int argc, char **argv) {
    signal(SIGCHLD, SIG_DFL);
    (void)argc;
    (void)argv;
    PrintUsage();
    return 0;
}
