/* The shared start of the stand-ins for closed libraries: the answers of the
 * script file that a test writes, read at every call.  The stand-in defines
 * STANDIN_SCRIPT, the script's path, before it includes this file.
 *
 * "<key>=<value>" lines: Lookup gives the value of a key, Text what an entry
 * point <name> writes into the caller's buffer ("<name>.text=<text>"). */
#ifndef TESTS_STANDIN_SCRIPT_H
#define TESTS_STANDIN_SCRIPT_H

#include <stdio.h>
#include <string.h>

/* The value of key in the script into buf; 0 when it is not there. */
static int Lookup(const char *key, char *buf, size_t cb) {
    FILE *fp = fopen(STANDIN_SCRIPT, "re");
    if (!fp) {
        return 0;
    }
    char line[512];
    size_t len = strlen(key);
    int found = 0;
    while (!found && fgets(line, sizeof line, fp)) {
        if (strncmp(line, key, len) == 0 && line[len] == '=') {
            line[strcspn(line, "\n")] = '\0';
            snprintf(buf, cb, "%s", line + len + 1);
            found = 1;
        }
    }
    fclose(fp);
    return found;
}

/* The text of name's ".text" line into the caller's buffer, when there is one. */
static void Text(const char *name, char *buf, int cb) {
    char key[128];
    char value[256];
    snprintf(key, sizeof key, "%s.text", name);
    if (buf && cb > 0 && Lookup(key, value, sizeof value)) {
        snprintf(buf, (size_t)cb, "%s", value);
    }
}

#endif
