// The current locale name and its one-time check against the supported list.
#include <string.h>

#include "vlibc/unicode.h"
#include "vlibc_internal.h"

VLIBC_UNIT("unicode_locale_get");

namespace {

// Nothing in this program sets a locale, so the root rules apply.
const char g_szLocale[] = "";
bool g_fValid = false;

constexpr const char *kValidLocales[] = {
    "", "de_DE", "en_US", "es_ES", "fr_FR", "it_IT", "ja_JP", "ko_KR", "pt_BR", "zh__PINYIN", "zh_TW_STROKE",
};

}  // namespace

extern "C" int VLIBCUnicodeLocaleGet(int fForce, const char **pszLocale) {
    if (!pszLocale) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    *pszLocale = g_szLocale;
    if (g_fValid && !fForce) {
        return 1;
    }
    for (const char *szValid : kValidLocales) {
        if (strcmp(szValid, g_szLocale) == 0) {
            g_fValid = true;
            return 1;
        }
    }
    VLIBC_ERR(VLIBC_E_NOTFOUND);
    return -1;
}
