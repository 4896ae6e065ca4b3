#include "platform/mail/ImapReplyFramer.h"

#include <cstring>
#include <limits>

namespace pelnar::mail {

namespace {

// The text of one reply (every line of it) may be this many times a line.
constexpr qint64 kReplyTextLines = 16;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits only, without sign or spaces, that fit a qint64.
std::optional<qint64> imapNumber(QByteArrayView digits) {
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 n = 0;
    for (char c : digits) {
        if (!isDigit(c))
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The literal size a line ends with ("... {123}"), and where the announcement starts.
std::optional<std::pair<qint64, qsizetype>> literalAnnouncement(const QByteArray& line) {
    if (!line.endsWith('}'))
        return std::nullopt;
    const qsizetype open = line.lastIndexOf('{');
    if (open < 0)
        return std::nullopt;
    const QByteArrayView digits = QByteArrayView(line).sliced(open + 1, line.size() - open - 2);
    // More digits than any limit allows still announce a literal: one that is too large.
    if (digits.isEmpty() || digits.size() > 40)
        return std::nullopt;
    for (char c : digits)
        if (!isDigit(c))
            return std::nullopt;
    const std::optional<qint64> n = imapNumber(digits);
    return std::pair{n.value_or(std::numeric_limits<qint64>::max()), open};
}

} // namespace

ImapReplyFramer::Step ImapReplyFramer::fail(const QByteArray& why) {
    broken_ = true;
    error_ = why;
    return Step::Error;
}

std::span<char> ImapReplyFramer::space() {
    if (literalOpen_ && literalFill_ == literal_.size()) {
        // Complete: what comes next belongs to the line after it.
        open_.literals.push_back(std::move(literal_));
        literal_ = QByteArray();
        literalOpen_ = false;
    }
    if (literalOpen_)
        return {literal_.data() + literalFill_, size_t(literal_.size() - literalFill_)};
    return buffer_.space();
}

void ImapReplyFramer::received(qsizetype n) {
    if (literalOpen_)
        literalFill_ += n;
    else
        buffer_.received(n);
}

ImapReplyFramer::Step ImapReplyFramer::next(ImapReply& out) {
    if (broken_)
        return Step::Error;
    for (;;) {
        if (literalOpen_) {
            if (literalFill_ < literal_.size())
                return Step::NeedMore;
            open_.literals.push_back(std::move(literal_));
            literal_ = QByteArray();
            literalOpen_ = false;
            continue;
        }
        const char* p = buffer_.unread();
        const qsizetype available = buffer_.available();
        const void* nl = available > 0 ? std::memchr(p, '\n', size_t(available)) : nullptr;
        if (!nl) {
            if (available > limits_.maxLine)
                return fail("a reply line longer than " + QByteArray::number(limits_.maxLine) + " bytes");
            return Step::NeedMore;
        }
        const qsizetype length = static_cast<const char*>(nl) - p;
        if (length > limits_.maxLine)
            return fail("a reply line longer than " + QByteArray::number(limits_.maxLine) + " bytes");
        QByteArray line(p, length);
        buffer_.consume(length + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        textBytes_ += line.size();
        if (textBytes_ > kReplyTextLines * limits_.maxLine)
            return fail("a reply longer than " + QByteArray::number(kReplyTextLines * limits_.maxLine) +
                        " bytes");
        const auto announced = literalAnnouncement(line);
        if (!announced) {
            open_.pieces.push_back(std::move(line));
            out = std::move(open_);
            open_ = ImapReply();
            textBytes_ = 0;
            return Step::Reply;
        }
        const auto [size, at] = *announced;
        line.truncate(at);
        messageLiteral_ = line.endsWith("BODY[] ");
        const qint64 limit = messageLiteral_ ? limits_.maxMessage : limits_.maxOtherLiteral;
        open_.pieces.push_back(std::move(line));
        if (size > limit) {
            refusedLiteral_ = size;
            return fail((messageLiteral_ ? "a message of " : "a literal of ") + QByteArray::number(size) +
                        " bytes, over the limit of " + QByteArray::number(limit));
        }
        if (qsizetype(open_.literals.size()) >= limits_.maxLiterals)
            return fail("more than " + QByteArray::number(limits_.maxLiterals) + " literals in one reply");
        literal_ = QByteArray(qsizetype(size), Qt::Uninitialized);
        literalFill_ = std::min<qsizetype>(qsizetype(size), buffer_.available());
        if (literalFill_ > 0)
            std::memcpy(literal_.data(), buffer_.unread(), size_t(literalFill_));
        buffer_.consume(literalFill_);
        literalOpen_ = true;
    }
}

namespace {

// Reads one reply token by token. A value never crosses from one piece into
// the next except as the literal that ends a piece.
class Cursor {
  public:
    explicit Cursor(const ImapReply& r) : r_(r) {}

    bool atPieceEnd() const { return pos_ >= piece().size(); }
    bool atEnd() const { return atPieceEnd() && index_ + 1 >= r_.pieces.size(); }
    char peek() const { return atPieceEnd() ? '\0' : piece()[pos_]; }
    bool take(char c) {
        if (peek() != c || atPieceEnd())
            return false;
        ++pos_;
        return true;
    }
    bool take(QByteArrayView word) {
        if (QByteArrayView(piece()).sliced(pos_).startsWith(word)) {
            pos_ += word.size();
            return true;
        }
        return false;
    }
    void advance() { ++pos_; }
    // An atom (RFC 3501 ATOM-CHAR, ']' allowed as in resp-text atoms).
    QByteArray atom() {
        const qsizetype from = pos_;
        while (!atPieceEnd() && isAtomChar(peek()))
            ++pos_;
        return piece().mid(from, pos_ - from);
    }
    std::optional<qint64> number() {
        const qsizetype from = pos_;
        while (!atPieceEnd() && isDigit(peek()))
            ++pos_;
        return imapNumber(QByteArrayView(piece()).sliced(from, pos_ - from));
    }
    std::optional<QByteArray> quoted() {
        if (!take('"'))
            return std::nullopt;
        QByteArray out;
        for (;;) {
            if (atPieceEnd())
                return std::nullopt;
            char c = piece()[pos_++];
            if (c == '"')
                return out;
            if (c == '\\') {
                if (atPieceEnd())
                    return std::nullopt;
                c = piece()[pos_++];
                if (c != '"' && c != '\\')
                    return std::nullopt;
            }
            out += c;
        }
    }
    // The literal that follows this piece.
    std::optional<QByteArray> literal() {
        if (!atPieceEnd() || index_ >= r_.literals.size())
            return std::nullopt;
        QByteArray out = r_.literals[index_];
        ++index_;
        pos_ = 0;
        return out;
    }
    // nstring: a quoted string, a literal or NIL.
    std::optional<QByteArray> nstring() {
        if (peek() == '"')
            return quoted();
        if (take(QByteArrayView("NIL")))
            return QByteArray();
        return literal();
    }
    // Any value this reader does not use: number, atom, string, literal or a
    // parenthesised list of them, nested a few levels at most.
    bool skipValue(int depth = 0) {
        if (depth > 16)
            return false;
        if (take('(')) {
            bool first = true;
            while (!take(')')) {
                if (!first && !take(' '))
                    return false;
                first = false;
                if (!skipValue(depth + 1))
                    return false;
            }
            return true;
        }
        if (peek() == '"')
            return bool(quoted());
        if (atPieceEnd())
            return bool(literal());
        if (peek() == '\\')
            ++pos_; // a flag such as \Seen
        return !atom().isEmpty();
    }
    // The rest of this piece.
    QByteArray rest() {
        QByteArray out = piece().mid(pos_);
        pos_ = piece().size();
        return out;
    }

  private:
    static bool isAtomChar(char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        return u > 0x20 && u < 0x7f && c != '(' && c != ')' && c != '{' && c != '%' && c != '*' && c != '"' &&
               c != '\\' && c != ']' && c != '[';
    }
    const QByteArray& piece() const { return r_.pieces[index_]; }
    const ImapReply& r_;
    size_t index_ = 0;
    qsizetype pos_ = 0;
};

bool isStatusWord(const QByteArray& w) {
    return w == "OK" || w == "NO" || w == "BAD" || w == "BYE" || w == "PREAUTH";
}

std::optional<ImapStatusReply> statusRest(Cursor& c, QByteArray tag, QByteArray word) {
    ImapStatusReply s{std::move(tag), std::move(word), {}, {}};
    if (c.atEnd())
        return s;
    if (!c.take(' '))
        return std::nullopt;
    QByteArray rest = c.rest();
    if (!c.atEnd())
        return std::nullopt; // a status reply carries no literal
    if (rest.startsWith('[')) {
        const qsizetype close = rest.indexOf(']');
        if (close < 0)
            return std::nullopt;
        s.code = rest.mid(1, close - 1);
        rest = rest.mid(close + 1);
        if (rest.startsWith(' '))
            rest = rest.mid(1);
    }
    s.text = rest;
    return s;
}

// msg-att: "(" name SP value *(SP name SP value) ")".
std::optional<ImapFetch> fetchRest(Cursor& c, qint64 sequence) {
    ImapFetch f;
    f.sequence = sequence;
    if (!c.take(' ') || !c.take('('))
        return std::nullopt;
    bool first = true;
    while (!c.take(')')) {
        if (!first && !c.take(' '))
            return std::nullopt;
        first = false;
        QByteArray name = c.atom().toUpper();
        if (name.isEmpty())
            return std::nullopt;
        if (c.take('[')) {
            // A section: only the whole message is asked for, others are skipped.
            QByteArray section;
            while (!c.atPieceEnd() && c.peek() != ']') {
                section += c.peek();
                c.advance();
            }
            if (!c.take(']'))
                return std::nullopt;
            name += '[' + section + ']';
            if (c.take('<') && (!c.number() || !c.take('>')))
                return std::nullopt;
        }
        if (!c.take(' '))
            return std::nullopt;
        if (name == "UID") {
            const std::optional<qint64> uid = c.number();
            if (!uid || *uid < 1 || *uid > 0xffffffffLL || f.uid)
                return std::nullopt;
            f.uid = uid;
        } else if (name == "INTERNALDATE") {
            std::optional<QByteArray> date = c.quoted();
            if (!date || f.internalDate)
                return std::nullopt;
            f.internalDate = std::move(date);
        } else if (name == "RFC822.SIZE") {
            const std::optional<qint64> size = c.number();
            if (!size || f.size)
                return std::nullopt;
            f.size = size;
        } else if (name == "BODY[]") {
            std::optional<QByteArray> body = c.nstring();
            if (!body || f.body)
                return std::nullopt;
            f.body = std::move(body);
        } else if (!c.skipValue()) {
            return std::nullopt;
        }
    }
    if (!c.atEnd())
        return std::nullopt;
    return f;
}

} // namespace

std::optional<ImapParsedReply> parseImapReply(const ImapReply& reply) {
    if (reply.pieces.empty() || reply.pieces.size() != reply.literals.size() + 1)
        return std::nullopt;
    Cursor c(reply);
    ImapParsedReply out;
    if (c.take('+')) {
        out.continuation = true;
        return out;
    }
    if (c.take('*')) {
        if (!c.take(' '))
            return std::nullopt;
        if (isDigit(c.peek())) {
            const std::optional<qint64> n = c.number();
            if (!n || !c.take(' '))
                return std::nullopt;
            const QByteArray word = c.atom().toUpper();
            if (word == "FETCH") {
                out.fetch = fetchRest(c, *n);
                return out.fetch ? std::optional(out) : std::nullopt;
            }
            if ((word == "EXISTS" || word == "EXPUNGE" || word == "RECENT") && c.atEnd()) {
                out.numbered = ImapNumbered{*n, word};
                return out;
            }
            return std::nullopt;
        }
        const QByteArray word = c.atom().toUpper();
        if (word.isEmpty())
            return std::nullopt;
        if (isStatusWord(word)) {
            out.status = statusRest(c, "*", word);
            return out.status ? std::optional(out) : std::nullopt;
        }
        out.other = true;
        return out;
    }
    const QByteArray tag = c.atom();
    if (tag.isEmpty() || !c.take(' '))
        return std::nullopt;
    const QByteArray word = c.atom().toUpper();
    if (word != "OK" && word != "NO" && word != "BAD")
        return std::nullopt;
    out.status = statusRest(c, tag, word);
    return out.status ? std::optional(out) : std::nullopt;
}

std::optional<qint64> imapCodeNumber(const QByteArray& code, const QByteArray& name) {
    if (!code.toUpper().startsWith(name.toUpper() + ' '))
        return std::nullopt;
    return imapNumber(QByteArrayView(code).sliced(name.size() + 1));
}

QByteArray imapUidSet(std::span<const qint64> uids) {
    QByteArray out;
    for (size_t i = 0; i < uids.size();) {
        size_t j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i)
            out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

} // namespace pelnar::mail
