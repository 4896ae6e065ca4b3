#include "database/postgres/placeholders.h"

#include <algorithm>

namespace pelnar::postgres {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// The end (one past) of a quoted part that starts at i with quote; a doubled
// quote stays inside. backslashes: an E'' string, where \' is a quote too.
qsizetype endOfQuoted(const QByteArray& s, qsizetype i, char quote, bool backslashes) {
    for (qsizetype j = i + 1; j < s.size(); ++j) {
        if (backslashes && s[j] == '\\') {
            ++j;
            continue;
        }
        if (s[j] == quote) {
            if (j + 1 < s.size() && s[j + 1] == quote) {
                ++j;
                continue;
            }
            return j + 1;
        }
    }
    return s.size();
}

// A dollar quote's tag ("$$" or "$name$") starting at i, or empty.
QByteArray dollarTag(const QByteArray& s, qsizetype i) {
    qsizetype j = i + 1;
    if (j < s.size() && isDigit(s[j]))
        return {}; // $1: a parameter, not a quote
    while (j < s.size() && isIdentifierChar(s[j]))
        ++j;
    if (j < s.size() && s[j] == '$')
        return s.mid(i, j - i + 1);
    return {};
}

} // namespace

Numbered numberedParameters(const QByteArray& s) {
    Numbered out;
    out.sql.reserve(s.size() + 16);
    int next = 0;
    qsizetype i = 0;
    while (i < s.size()) {
        const char c = s[i];
        qsizetype end = i + 1;
        if (c == '\'') {
            const bool escaped =
                i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') && (i < 2 || !isIdentifierChar(s[i - 2]));
            end = endOfQuoted(s, i, '\'', escaped);
        } else if (c == '"') {
            end = endOfQuoted(s, i, '"', false);
        } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
            end = s.indexOf('\n', i);
            end = end < 0 ? s.size() : end;
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            // Block comments nest on the server.
            int depth = 0;
            qsizetype j = i;
            while (j < s.size()) {
                if (s[j] == '/' && j + 1 < s.size() && s[j + 1] == '*') {
                    ++depth;
                    j += 2;
                } else if (s[j] == '*' && j + 1 < s.size() && s[j + 1] == '/') {
                    j += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++j;
                }
            }
            end = j;
        } else if (c == '$' && (i == 0 || !isIdentifierChar(s[i - 1]))) {
            const QByteArray tag = dollarTag(s, i);
            if (!tag.isEmpty()) {
                const qsizetype close = s.indexOf(tag, i + tag.size());
                end = close < 0 ? s.size() : close + tag.size();
            }
        } else if (c == '?') {
            qsizetype j = i + 1;
            while (j < s.size() && isDigit(s[j]))
                ++j;
            const int number = j > i + 1 ? s.mid(i + 1, j - i - 1).toInt() : ++next;
            if (j > i + 1)
                next = std::max(next, number);
            out.parameters = std::max(out.parameters, number);
            out.sql += '$' + QByteArray::number(number);
            i = j;
            continue;
        }
        out.sql += s.mid(i, end - i);
        i = end;
    }
    return out;
}

} // namespace pelnar::postgres
