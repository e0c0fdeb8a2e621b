// Shared by the PPPoE account writer and reader: how names and passwords are
// written into pppoe.conf, which the PPPoE start program reads as shell text,
// and into pap-secrets, which the PPP daemon splits into words.
#ifndef NETSVC_PPPOE_INTERNAL_H
#define NETSVC_PPPOE_INTERNAL_H

#include <optional>
#include <string>
#include <string_view>

namespace netsvc {

constexpr char kPapSecretsTmp[] = "/etc/ppp/pap-secrets.tmp";

// One single-quoted shell word: 'it'\''s' for "it's".  Nothing in it is
// expanded or ends the assignment.
std::string ShellQuote(std::string_view text);
// The text of a pppoe.conf value: a value that begins with a single quote is
// read as the shell reads a word (quotes and backslashes); an older unquoted
// value only loses the backslash written before each '#'.
std::string PppoeConfValue(std::string_view stored);

// One double-quoted pap-secrets word with a backslash before each '"' and '\'.
std::string SecretsWord(std::string_view text);

struct SecretsLine {
    std::string client;  // the account name, as plain text
    std::string secret;  // the password, as plain text
};
// Splits a pap-secrets line (without its newline) of the quoted form, or of
// the older form "name<tab>*<tab>password" whose name carries "\#" for '#'.
// Nothing for a comment line or a line without a '*'.
std::optional<SecretsLine> ParseSecretsLine(std::string_view line);

}  // namespace netsvc

#endif
