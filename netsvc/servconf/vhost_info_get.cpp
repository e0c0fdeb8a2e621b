// The web server's user virtual hosts.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "servconf_internal.h"
#include "vlibc/str.h"
#include "vlibc/impl/guard.h"
#include "vlibc/impl/unit.h"
#include "vlibc/impl/fixed_name.h"

VLIBC_UNIT("vhost_info_get");

namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The value after the first blank or tab, trimmed.
std::string_view ValueOf(std::string_view line) {
    // A tab separates only when the line has no blank anywhere; with neither, the value is empty.
    size_t sep = line.find(' ');
    if (sep == std::string_view::npos) {
        sep = line.find('\t');
    }
    return sep == std::string_view::npos ? std::string_view() : netsvc::TrimBlanks(line.substr(sep + 1));
}

VEXO_VHOST_INFO *NewHost(int type) {
    // Zeroed memory leaves the strings, next and port empty, which the closing-tag check and
    // VEXOVHostInfoFree rely on.
    auto *h = static_cast<VEXO_VHOST_INFO *>(calloc(1, sizeof(VEXO_VHOST_INFO)));
    if (!h) {
        throw std::bad_alloc();
    }
    h->type = type;
    return h;
}

char *Dup(std::string_view s) {
    // A view into the line has no terminator of its own, so the copy is bounded by its length.
    char *p = strndup(s.data(), s.size());
    if (!p) {
        throw std::bad_alloc();
    }
    return p;
}

// One file's hosts appended at *tail: their number, or -1.
int ReadFile(const char *path, int type, VEXO_VHOST_INFO **&tail) {
    vlibc::UniqueFile fp = vlibc::OpenRegularStream(path);  // path-ok: root's own virtual-host settings files
    if (!fp) {
        VLIBC_LOG(LOG_ERR, "Fail to open [%s] file. errno=%d/%m", path, errno);
        VLIBC_ERR(VLIBC_E_OPEN);
        return -1;
    }
    VEXO_VHOST_INFO *host = nullptr;  // the host being read
    // Covers early returns and throws inside a section. It sees host by reference, so once a host
    // is linked into the list and host is null again, nothing is freed twice.
    vlibc::ScopeExit freeHost([&] { VEXOVHostInfoFree(host); });
    bool dropped = false;             // a host whose server name begins with "*"
    bool open = false;
    int count = 0;
    char *raw = nullptr;
    size_t cap = 0;
    vlibc::ScopeExit freeRaw([&] { free(raw); });
    auto wrong = [&] {
        VLIBC_ERR(VLIBC_E_ARG);
        VLIBC_LOG(LOG_ERR, "VHost wrong format![0x%04X %s:%d]", VLIBC_ERR_ARGS);
        return -1;
    };
    while (getline(&raw, &cap, fp.get()) >= 0) {
        const std::string_view line = netsvc::TrimBlanks(raw);
        if (line.empty() || line[0] == '#' || StartsWith(line, "Listen") || StartsWith(line, "NameVirtualHost")) {
            continue;
        }
        if (StartsWith(line, "<VirtualHost")) {
            if (open) {
                return wrong();
            }
            open = true;
            dropped = false;
            host = NewHost(type);
            // For "<VirtualHost *:8080>" the colon is at offset 14 of 20 characters, so 20 - 14 -
            // 2 = 4 characters, "8080", are taken without the ">". With no colon the port stays 0.
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                host->port = atoi(std::string(line.substr(colon + 1, line.size() - colon - 2)).c_str());
            }
        } else if (StartsWith(line, "</VirtualHost>")) {
            if (!open) {
                return wrong();
            }
            open = false;
            // A host without a non-empty name and root is freed below, and the file is still read
            // on.
            if (!dropped && host->server_name && *host->server_name && host->document_root &&
                *host->document_root) {
                *tail = host;
                // tail now points at the new host's next field, so the following host, even one
                // from the second file, links behind it.
                tail = &host->next;
                host = nullptr;
                ++count;
            }
            VEXOVHostInfoFree(host);
            host = nullptr;
        } else if (StartsWith(line, "ServerName") || StartsWith(line, "DocumentRoot")) {
            // host is null outside a section, so this check has to come before the assignments
            // below.
            if (!open) {
                VLIBC_ERR(VLIBC_E_ARG);
                VLIBC_LOG(LOG_ERR, "VHost wrong format: section not start with \"<VirtualHost\"");
                return -1;
            }
            const std::string_view value = ValueOf(line);
            if (line[0] == 'S') {
                // Tested before the cut at the colon; the flag holds until the next opening tag,
                // even if another ServerName follows.
                if (!value.empty() && value[0] == '*') {
                    dropped = true;
                }
                free(host->server_name);
                host->server_name = Dup(value.substr(0, value.find(':')));
            } else {
                const size_t slash = value.find('/');
                if (slash == std::string_view::npos) {
                    VLIBC_ERR(VLIBC_E_ARG);
                    VLIBC_LOG(LOG_ERR, "The format of virtual host configure file[%s] is wrong!! szBuf=%s", path,
                              std::string(line).c_str());
                    return -1;
                }
                free(host->document_root);
                host->document_root = Dup(value.substr(slash));
            }
        }
    }
    return count;
}

}  // namespace

extern "C" int VEXOVHostInfoGet(VEXO_VHOST_INFO **ppList) try {
    if (!ppList) {
        VLIBC_ERR(VLIBC_E_ARG);
        return -1;
    }
    VEXO_VHOST_INFO *list = nullptr;
    vlibc::ScopeExit freeList([&] { VEXOVHostInfoFree(list); });
    VEXO_VHOST_INFO **tail = &list;
    // Both reads share tail, so the hosts of the first file (type 0) precede those of the second
    // (type 1). If either fails, freeList drops what was linked and *ppList stays untouched.
    const int plain = ReadFile(VEXO_VHOST_USER_CONF, 0, tail);
    if (plain < 0) {
        return -1;
    }
    const int tls = ReadFile(VEXO_VHOST_SSL_USER_CONF, 1, tail);
    if (tls < 0) {
        return -1;
    }
    // The caller owns the list from here; with the guard still armed it would be freed on return.
    freeList.dismiss();
    *ppList = list;
    return plain + tls;
}
VLIBC_CATCH_ALL(-1)

extern "C" void VEXOVHostInfoFree(VEXO_VHOST_INFO *pList) {
    while (pList) {
        VEXO_VHOST_INFO *next = pList->next;
        free(pList->server_name);
        free(pList->document_root);
        free(pList);
        pList = next;
    }
}
