/*
 * Splits a stream into words at blanks and line ends, dropping comments and quote marks; each call
 * reads on from where the last one stopped.
 */
#include <stdio.h>

#include <string>

#include "raid_internal.h"

namespace vexoraid {

namespace {

bool EndsWith(const std::string &s, const char *tail) {
    const std::string t(tail);
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

bool WordReader::Next(std::string *word) {
    for (;;) {
        word->clear();
        int c = getc(fp_);
        while (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            c = getc(fp_);
        }
        if (c == EOF) {
            return false;
        }
        // A comment starts only where a word would: a#b stays one word.
        if (c == '#') {
            while (c != EOF && c != '\n') {
                c = getc(fp_);
            }
            continue;
        }
        int quote = 0;
        for (; c != EOF; c = getc(fp_)) {
            if (quote) {
                if (c == quote) {
                    quote = 0;
                } else if (c == '\n') {
                    // A line end closes an open quote, so a missing quote mark cannot swallow the
                    // next line.
                    break;
                } else {
                    *word += char(c);
                }
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                break;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            if (c == '(' && EndsWith(*word, "active")) {
                // Splits active(auto-read-only) into two words. The bracket opens the next word,
                // which is still empty then, so it is not pushed back again.
                ungetc(c, fp_);
                break;
            }
            *word += char(c);
        }
        if (*word == "auto-read-only)") {
            *word = "(auto-read-only)";
        }
        return true;
    }
}

}  // namespace vexoraid
