// What the C entry points do with a C++ exception: it ends there as a failure.
#include <new>
#include <stdexcept>

#include "vlibc_internal.h"

namespace vlibc {

int ExceptionCaught(const char *unit, int line, bool fRecord) noexcept {
    int code = VLIBC_E_SYSTEM;
    const char *what = "unknown exception";
    try {
        throw;
    } catch (const std::bad_alloc &e) {
        code = VLIBC_E_NOMEM;
        what = e.what();
    } catch (const std::length_error &e) {
        code = VLIBC_E_NOMEM;  // more than a string or a vector can hold
        what = e.what();
    } catch (const std::exception &e) {
        what = e.what();
    } catch (...) {
    }
    syslog(LOG_ERR, "%s:%d %s (%s) [0x%04X]", unit, line, code == VLIBC_E_NOMEM ? "out of memory" : "unexpected failure",
           what, code);
    if (fRecord) {
        VLIBCErrSet(code, unit, line);
    }
    return code;
}

}  // namespace vlibc
