#include "platform/mail/headerbounds.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace pelnar::mail {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

bool endsWith(std::string_view name, std::string_view suffix) {
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// The headers whose values GMime or our own code reads as address lists: the
// RFC 5322 originator and destination fields with their Resent- forms, and the
// extension fields that name a mailbox (Errors-To, Delivered-To,
// Disposition-Notification-To, Final-Recipient, ...). name is lower case.
bool isAddressHeader(std::string_view name) {
    static constexpr std::array<std::string_view, 6> exact = {"from", "sender", "to",
                                                              "cc",   "bcc",    "reply-to"};
    for (std::string_view e : exact)
        if (name == e)
            return true;
    for (std::string_view s : {"-from", "-sender", "-to", "-cc", "-bcc", "-recipient"})
        if (endsWith(name, s))
            return true;
    return false;
}

constexpr qsizetype kMaxNameBytes = 64;

// The lower-case field name of a header line at pos and where its value
// starts (after the ':'); an empty name when the line is no header line.
std::string_view fieldName(const QByteArray& raw, qsizetype pos, std::array<char, kMaxNameBytes>& buffer,
                           qsizetype& valueStart) {
    qsizetype i = pos;
    qsizetype len = 0;
    while (i < raw.size() && len < kMaxNameBytes) {
        const char c = raw[i];
        const bool nameChar =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!nameChar)
            break;
        buffer[size_t(len++)] = lowerAscii(c);
        ++i;
    }
    if (len == 0)
        return {};
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t'))
        ++i;
    if (i >= raw.size() || raw[i] != ':')
        return {};
    valueStart = i + 1;
    return std::string_view(buffer.data(), size_t(len));
}

// The end of the logical header whose first line starts at pos: past the line
// end of its last line (folded lines start with a space or a tab).
qsizetype headerEnd(const QByteArray& raw, qsizetype pos) {
    qsizetype end = pos;
    for (;;) {
        const qsizetype nl = raw.indexOf('\n', end);
        if (nl < 0)
            return raw.size();
        end = nl + 1;
        if (end >= raw.size() || (raw[end] != ' ' && raw[end] != '\t'))
            return end;
    }
}

bool withinBounds(const char* value, qsizetype size) {
    return size <= kMaxAddressHeaderBytes && std::count(value, value + size, ':') <= kMaxAddressColons;
}

} // namespace

QByteArray boundedAddressValue(const QByteArray& value) {
    if (withinBounds(value.constData(), value.size()))
        return value;
    // Beyond the length, the list ends at the last comma within it.
    qsizetype size = value.size();
    if (size > kMaxAddressHeaderBytes) {
        const qsizetype comma = value.lastIndexOf(',', kMaxAddressHeaderBytes - 1);
        size = comma > 0 ? comma : kMaxAddressHeaderBytes;
    }
    // The first colon may open a group (one level, as RFC 5322 allows) and
    // the first semicolon after it closes that group. Every later colon would
    // open a nested group: it goes with the name before it (back to the last
    // separator), so the mailboxes inside are read as members of the first.
    QByteArray out;
    out.reserve(size);
    bool opened = false;
    bool closed = false;
    qsizetype afterSeparator = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char c = value[i];
        if (c == ':' && opened) {
            out.truncate(afterSeparator);
            continue;
        }
        if (c == ';' && opened && closed)
            continue;
        out += c;
        if (c == ':')
            opened = true;
        if (c == ';' && opened)
            closed = true;
        if (c == ':' || c == ';' || c == ',')
            afterSeparator = out.size();
    }
    return out;
}

QByteArray boundedAddressHeaders(const QByteArray& raw) {
    QByteArray out;
    qsizetype copied = 0;
    std::array<char, kMaxNameBytes> buffer{};
    for (qsizetype pos = 0; pos < raw.size();) {
        qsizetype valueStart = 0;
        const std::string_view name = fieldName(raw, pos, buffer, valueStart);
        if (name.empty() || !isAddressHeader(name)) {
            const qsizetype nl = raw.indexOf('\n', pos);
            pos = nl < 0 ? raw.size() : nl + 1;
            continue;
        }
        const qsizetype end = headerEnd(raw, pos);
        // The value without the line end of its last line.
        qsizetype valueEnd = end;
        if (valueEnd > valueStart && raw[valueEnd - 1] == '\n')
            --valueEnd;
        if (valueEnd > valueStart && raw[valueEnd - 1] == '\r')
            --valueEnd;
        if (!withinBounds(raw.constData() + valueStart, valueEnd - valueStart)) {
            if (out.isEmpty())
                out.reserve(raw.size());
            out.append(raw.constData() + copied, valueStart - copied);
            out.append(boundedAddressValue(raw.mid(valueStart, valueEnd - valueStart)));
            copied = valueEnd;
        }
        pos = end;
    }
    if (copied == 0)
        return raw;
    out.append(raw.constData() + copied, raw.size() - copied);
    return out;
}

} // namespace pelnar::mail
