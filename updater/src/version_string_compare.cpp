// Comparison of dotted version texts such as "4.1.beta.2".
#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <string_view>

#include "vexo/flash.h"

namespace {

constexpr size_t kCompared = 32;

// A field's value: its leading decimal number, else the rank of a
// pre-release word (alpha < beta < rc < any number), else 0.
long FieldValue(std::string_view field) {
    if (!field.empty() && isdigit(static_cast<unsigned char>(field[0]))) {
        long v = 0;
        for (size_t i = 0; i < field.size() && isdigit(static_cast<unsigned char>(field[i])); ++i) {
            v = v * 10 + (field[i] - '0');
            if (v > 1000000000L) {
                break;  // a number this long is higher than any version anyway
            }
        }
        return v;
    }
    struct Word {
        const char *text;
        long value;
    };
    static constexpr Word kWords[] = {{"alpha", -30}, {"beta", -20}, {"rc", -10}};
    for (const Word &w : kWords) {
        if (field.size() == strlen(w.text) && strncasecmp(field.data(), w.text, field.size()) == 0) {
            return w.value;
        }
    }
    return 0;
}

// Splits off the next field; false when the text has none left.
bool NextField(std::string_view &rest, bool &more, std::string_view &field) {
    if (!more) {
        return false;
    }
    const size_t dot = rest.find('.');
    field = rest.substr(0, dot);
    more = dot != std::string_view::npos;
    rest = more ? rest.substr(dot + 1) : std::string_view();
    return true;
}

}  // namespace

int VersionStringCompare(const char *szFirst, const char *szSecond) {
    if (szFirst == nullptr || szSecond == nullptr) {
        return 0;
    }
    std::string_view a(szFirst, strnlen(szFirst, kCompared));
    std::string_view b(szSecond, strnlen(szSecond, kCompared));
    if (a.empty() || b.empty()) {
        return a.empty() == b.empty() ? 0 : a.empty() ? -1 : 1;
    }
    bool moreA = true, moreB = true;
    std::string_view fa, fb;
    for (;;) {
        const bool hasA = NextField(a, moreA, fa);
        const bool hasB = NextField(b, moreB, fb);
        if (!hasA || !hasB) {
            // Equal so far: a further field that says something makes the text higher.
            if (hasA && !fa.empty()) {
                return 1;
            }
            if (hasB && !fb.empty()) {
                return -1;
            }
            return 0;
        }
        const long va = FieldValue(fa), vb = FieldValue(fb);
        if (va != vb) {
            return va > vb ? 1 : -1;
        }
    }
}
