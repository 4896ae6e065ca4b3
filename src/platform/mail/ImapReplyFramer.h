#pragma once

#include "platform/mail/ReceiveBuffer.h"

#include <QByteArray>
#include <QList>
#include <optional>
#include <span>
#include <vector>

namespace pelnar::mail {

// Bounds on what one server may send. A reply line longer than maxLine, a
// message literal longer than maxMessage, any other literal longer than
// maxOtherLiteral, or a reply of more than maxLiterals literals is refused
// before its bytes are read.
struct ImapLimits {
    qint64 maxLine = 64 * 1024;
    qint64 maxMessage = 100 * 1024 * 1024;
    qint64 maxOtherLiteral = 64 * 1024;
    int maxLiterals = 8;
};

// One complete server reply: the text pieces of its lines (line ends removed),
// piece i followed by literals[i] for every literal. A reply without literals is
// one piece.
struct ImapReply {
    std::vector<QByteArray> pieces;
    std::vector<QByteArray> literals;
};

// Frames the byte stream of an IMAP connection into replies (RFC 3501 section
// 7): lines, and the literals that "{n}" at a line's end announces, read by
// their length so that message content is never taken for a reply. Bytes go
// straight into the space space() offers: a message literal is received into
// its own buffer of exactly its size, which the reply then hands on as it is.
class ImapReplyFramer {
  public:
    explicit ImapReplyFramer(ImapLimits limits) : limits_(limits), buffer_(limits.maxLine) {}

    enum class Step { NeedMore, Reply, Error };
    // The next complete reply, NeedMore when bytes are missing, or Error (then
    // error() says why and the connection cannot go on).
    Step next(ImapReply& out);
    QByteArray error() const { return error_; }
    // The size a refused literal announced (-1 when the error was another).
    qint64 refusedLiteral() const { return refusedLiteral_; }
    // The first line of the reply being framed (after a refused literal: the
    // line that announced it), to tell which message it was.
    QByteArray openText() const { return open_.pieces.empty() ? QByteArray() : open_.pieces.front(); }
    // True while the bytes of a message literal are arriving.
    bool inMessage() const { return literalOpen_ && messageLiteral_; }

    // Where the next received bytes go (never empty), then how many arrived.
    std::span<char> space();
    void received(qsizetype n);
    // Bytes from elsewhere (the tests, the fuzz target): copied into space() in turn.
    void feed(const char* data, qsizetype n) { feedFramer(*this, data, n); }

  private:
    Step fail(const QByteArray& why);
    ImapLimits limits_;
    ReceiveBuffer buffer_;      // received line bytes not framed yet
    ImapReply open_;            // the reply being framed
    qint64 textBytes_ = 0;      // its text so far
    QByteArray literal_;        // the literal being received
    qsizetype literalFill_ = 0; // bytes of it so far
    bool literalOpen_ = false;
    bool messageLiteral_ = false;
    bool broken_ = false;
    QByteArray error_;
    qint64 refusedLiteral_ = -1;
};

// The kinds of reply the reader acts on.
struct ImapStatusReply {
    QByteArray tag;  // "*" for untagged
    QByteArray word; // OK, NO, BAD, BYE, PREAUTH (upper case)
    QByteArray code; // the response code's text inside [...], may be empty
    QByteArray text; // the human-readable rest
};
struct ImapFetch {
    qint64 sequence = 0;
    std::optional<qint64> uid;
    std::optional<QByteArray> internalDate;
    std::optional<qint64> size;     // RFC822.SIZE
    std::optional<QByteArray> body; // BODY[] (empty for NIL)
};
struct ImapNumbered {
    qint64 number = 0;
    QByteArray word; // EXISTS, EXPUNGE, RECENT (upper case)
};

// A reply read strictly. Exactly one of the members is set for a reply that
// parses; anything else is unreadable and ends the connection.
struct ImapParsedReply {
    std::optional<ImapStatusReply> status; // tagged or untagged OK/NO/BAD/BYE/PREAUTH
    std::optional<ImapFetch> fetch;        // * n FETCH (...)
    std::optional<ImapNumbered> numbered;  // * n EXISTS | EXPUNGE | RECENT
    bool other = false;        // another untagged reply (CAPABILITY, FLAGS, LIST, ...): no use here
    bool continuation = false; // "+ ..."
};
std::optional<ImapParsedReply> parseImapReply(const ImapReply& reply);

// The number in a response code such as "UIDVALIDITY 3857529045", when the code has that name.
std::optional<qint64> imapCodeNumber(const QByteArray& code, const QByteArray& name);

// "1,2,3,7,9,10" as "1:3,7,9:10" (the UIDs ascending).
QByteArray imapUidSet(std::span<const qint64> uids);

} // namespace pelnar::mail
