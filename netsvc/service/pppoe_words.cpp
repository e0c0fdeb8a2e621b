// The quoting of PPPoE account names and passwords in their two files.
#include "vlibc/impl/text.h"
#include "vlibc/impl/unit.h"
#include "pppoe_internal.h"

namespace netsvc {

namespace {

// The older form's name: "\#" stands for '#', every other backslash for itself.
std::string UnescapeHashes(std::string_view text) {
    // Skipping the backslash lets the next round append the '#', so a\#b gives a#b.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '#') {
            continue;
        }
        out += text[i];
    }
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Reads a double-quoted word that begins at text[0] and moves text past it; a
// backslash takes the next character as it is.  An unterminated word runs to
// the end.
std::string TakeQuotedWord(std::string_view &text) {
    // The caller has checked that text[0] is a quote, so reading starts at index 1. A lone
    // backslash at the very end has nothing to escape and is kept.
    std::string out;
    size_t i = 1;
    for (; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
        }
        out += text[i];
    }
    // The closing quote is dropped too, when there is one, so the caller goes on right behind the
    // word.
    text.remove_prefix(i < text.size() ? i + 1 : i);
    return out;
}

void SkipBlanks(std::string_view &text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
}

}  // namespace

// Inside single quotes the shell takes every character literally except the quote itself, so that
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

// Reverses ShellQuote. A leading single quote tells the two forms apart, since ShellQuote always
// writes one; without it the text is read in the older form.
std::string PppoeConfValue(std::string_view stored) {
    if (stored.empty() || stored.front() != '\'') {
        return UnescapeHashes(stored);
    }
    std::string out;
    // Each round takes one quoted run, one escaped character or one bare character. For 'it'\''s'
    // the rounds add it, then the quote, then s.
    for (size_t i = 0; i < stored.size();) {
        const char c = stored[i];
        if (c == '\'') {
            size_t close = stored.find('\'', i + 1);
            if (close == std::string_view::npos) {
                // An unclosed quote runs to the end; i then passes the size and the loop stops.
                close = stored.size();
            }
            out.append(stored.substr(i + 1, close - i - 1));
            i = close + 1;
        } else if (c == '\\' && i + 1 < stored.size()) {
            out += stored[i + 1];
            i += 2;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

// Backslash and double quote are the two characters TakeQuotedWord treats specially, so both get a
// backslash: a"b becomes "a\"b".
std::string SecretsWord(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Splits a line into client and secret around the '*' server field; a comment, or a line without
// that star, gives nullopt. A leading double quote selects the form written with SecretsWord, and
// anything else is read as the older unquoted form.
std::optional<SecretsLine> ParseSecretsLine(std::string_view line) {
    if (!line.empty() && line.front() == '#') {
        return std::nullopt;
    }
    SecretsLine parsed;
    if (!line.empty() && line.front() == '"') {
        parsed.client = TakeQuotedWord(line);
        SkipBlanks(line);
        // Just blanks may stand between the quoted client and the star. A star inside the quotes
        // was already taken as part of the name.
        if (line.empty() || line.front() != '*') {
            return std::nullopt;
        }
        line.remove_prefix(1);
        SkipBlanks(line);
        if (!line.empty() && line.front() == '"') {
            parsed.secret = TakeQuotedWord(line);
        } else {
            parsed.secret = vlibc::TrimSpaceView(line);
        }
        return parsed;
    }
    // The older form splits at the first star, so bob, tab, *, tab, pw gives client bob and secret
    // pw, and a later star stays in the secret.
    const size_t star = line.find('*');
    if (star == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view name = line.substr(0, star);
    while (!name.empty() && IsBlank(name.front())) {
        name.remove_prefix(1);
    }
    while (!name.empty() && IsBlank(name.back())) {
        name.remove_suffix(1);
    }
    parsed.client = UnescapeHashes(name);
    parsed.secret = vlibc::TrimSpaceView(line.substr(star + 1));
    return parsed;
}

}  // namespace netsvc
