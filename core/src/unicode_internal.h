// Shared by the Unicode units: a UTF-16 buffer and the conversion steps.
#ifndef VLIBC_UNICODE_INTERNAL_H
#define VLIBC_UNICODE_INTERNAL_H

#include <stdint.h>
#include <stdlib.h>

#include <unicode/utypes.h>

namespace vlibc::unicode {

// A UTF-16 buffer that keeps short texts on the stack and moves to the heap for
// long ones.  Growing does not keep the contents.
class UBuf {
public:
    UBuf() = default;
    UBuf(const UBuf &) = delete;
    UBuf &operator=(const UBuf &) = delete;
    ~UBuf() {
        if (p_ != inline_) {
            free(p_);
        }
    }
    // Makes room for cap units; false when memory runs out.
    bool Reserve(int32_t cap);
    UChar *data() { return p_; }
    const UChar *data() const { return p_; }
    int32_t cap() const { return cap_; }
    int32_t len = 0;  // units in use, without the NUL

private:
    UChar inline_[128];
    UChar *p_ = inline_;
    int32_t cap_ = 128;
};

// The locale that casing and collation follow (the current locale name).
const char *CaseLocale();

// UTF-8 text up to its NUL into out.  Returns 0, VLIBC_E_SYSTEM (not UTF-8, or
// ICU refused), VLIBC_E_NOMEM or VLIBC_E_ARG (too long for ICU's lengths).
int ToUtf16(const char *sz, UBuf &out);

// Upper-case form of src (len units) for the current locale into out.
// Returns 0, VLIBC_E_SYSTEM or VLIBC_E_NOMEM.
int ToUpper(const UChar *src, int32_t len, UBuf &out);

}  // namespace vlibc::unicode

#endif
