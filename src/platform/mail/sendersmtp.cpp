#include "platform/mail/curl.h"
#include "platform/mail/senderinternal.h"

#include <QUrl>
#include <memory>
#include <optional>

namespace pelnar::mail::detail {

namespace {

struct SlistCleanup {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What the protocol exchange of one transaction showed: which command was sent
// last, how many RCPT commands went out, and the server's last whole reply.
// Only command verbs are kept: an AUTH line carries the password.
struct Trace {
    size_t rcptSent = 0;
    QByteArray lastCommand;
    QByteArray reply;
    QByteArray partial;
    bool closing = false;      // QUIT went out: what follows says nothing about the failure
    qint64 serverMaxBytes = 0; // SIZE of the EHLO reply; 0: none announced

    // A new transaction on the same connection: EHLO is not sent again.
    void reset() {
        const qint64 keep = serverMaxBytes;
        *this = Trace{};
        serverMaxBytes = keep;
    }
    int replyCode() const { return reply.left(3).toInt(); }
};

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* trace = static_cast<Trace*>(user);
    if (trace->closing)
        return 0;
    if (type == CURLINFO_HEADER_OUT) {
        // Only the verb is looked at, in place: the rest of an AUTH line, and a
        // line of its own during AUTH, is the secret, never copied out of libcurl.
        qsizetype end = 0;
        while (end < qsizetype(size) && data[end] != ' ' && data[end] != '\r' && data[end] != '\n')
            ++end;
        static const char* const verbs[] = {"EHLO", "HELO", "STARTTLS", "AUTH", "MAIL",
                                            "RCPT", "DATA", "RSET",     "QUIT"};
        const char* verb = nullptr;
        for (const char* v : verbs)
            if (qsizetype(qstrlen(v)) == end && qstrnicmp(data, v, uint(end)) == 0)
                verb = v;
        if (!verb)
            return 0;
        if (qstrcmp(verb, "QUIT") == 0) {
            trace->closing = true;
        } else {
            trace->lastCommand = verb;
            if (trace->lastCommand == "RCPT")
                ++trace->rcptSent;
        }
    } else if (type == CURLINFO_HEADER_IN) {
        const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
        // RFC 1870: "250-SIZE 10240000" in the EHLO reply is the largest message
        // the server takes (0 or no number: no fixed limit).
        if (trace->lastCommand == "EHLO" && line.size() > 9 &&
            qstrnicmp(line.constData() + 4, "SIZE ", 5) == 0)
            trace->serverMaxBytes = line.mid(9).trimmed().toLongLong();
        // Multi-line replies: "250-..." lines continue, "250 ..." ends (RFC 5321 4.2.1).
        if (!trace->partial.isEmpty())
            trace->partial += ' ';
        trace->partial += line;
        if (line.size() < 4 || line[3] != '-') {
            trace->reply = trace->partial;
            trace->partial.clear();
        }
    }
    return 0;
}

struct Reader {
    MessageStream* message = nullptr;
    const Trace* trace = nullptr;
    bool tooLarge = false;       // larger than the server's SIZE: refused before a byte of it went out
    std::optional<Error> failed; // the attachment could not be read
};

// The message as libcurl asks for it, piece by piece. Ending the transfer here
// leaves the DATA without its closing dot, so the server keeps nothing.
size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* reader = static_cast<Reader*>(user);
    if (reader->trace->serverMaxBytes > 0 && reader->message->size() > reader->trace->serverMaxBytes) {
        reader->tooLarge = true;
        return CURL_READFUNC_ABORT;
    }
    Result<qsizetype> n = reader->message->read(buffer, qsizetype(size * count));
    if (!n) {
        reader->failed = n.error();
        return CURL_READFUNC_ABORT;
    }
    return size_t(*n);
}

// RFC 5321 4.5.3.1.10: a server that takes no more recipients in this
// transaction answers 452 (enhanced code 4.5.3); the client sends the message
// to the rest in further transactions.
bool isTooManyRecipients(const QByteArray& reply) {
    return reply.startsWith("452") || reply.mid(4, 5) == "4.5.3";
}

// One SMTP connection with the message and its envelope sender; the recipients
// are set per transaction.
struct Transaction {
    CurlEasy handle;
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray url;
    QByteArray mailFrom;
    Trace trace;
    Reader reader;
};

void setUpSmtp(Transaction& t, const ServerAccess& access, const QByteArray& ca, qint64 messageBytes) {
    CURL* h = t.handle.get();
    curlSecureSetUp(h, access, ca, t.errorText);
    // The path of an smtp:// URL names this host in EHLO (libcurl's rule); keep it.
    t.url = curlBaseUrl(access, QUrl(access.url.text).path()).toUtf8();
    curl_easy_setopt(h, CURLOPT_URL, t.url.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, t.mailFrom.constData());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    // Known before anything is read; libcurl sends it as SIZE= with MAIL FROM
    // when the server announced SIZE, so a server refuses a message too large
    // for it before the message goes out (RFC 1870).
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(messageBytes));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &t.reader);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &t.trace);
}

// A failed transaction in the user's words, closed by who already has the message.
Error transactionError(CURLcode rc, const Transaction& t, const ServerAccess& access, const QByteArray& from,
                       const std::vector<MailAddress>& recipients, size_t delivered) {
    const Trace& trace = t.trace;
    const QString server = access.url.serverBase();
    const QString reply = QString::fromUtf8(trace.reply);
    const QString already = deliveredSentence(recipients, delivered);
    const QString libcurlWords = QString::fromUtf8(t.errorText[0] ? t.errorText : curl_easy_strerror(rc));
    auto closed = [&](Error e) {
        e.userText += u' ' + already;
        return e;
    };
    if (trace.lastCommand == "RCPT" && trace.rcptSent > 0 && trace.replyCode() >= 400)
        return Error{QStringLiteral("send"), reply,
                     QStringLiteral("The mail server %1 refused the recipient %2: %3. %4")
                         .arg(server, recipients[delivered + trace.rcptSent - 1].address, reply, already)};
    switch (rc) {
    case CURLE_LOGIN_DENIED: {
        Error e = closed(curlError(rc, t.errorText, access, QStringLiteral("send"), reply));
        // Signing on again after part of the recipients have the message would
        // send it to them twice: only a refusal before anything went out is one
        // the caller may answer by signing on anew.
        if (delivered > 0)
            e.what = QStringLiteral("send");
        return e;
    }
    case CURLE_USE_SSL_FAILED:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_OPERATION_TIMEDOUT:
        return closed(curlError(rc, t.errorText, access, QStringLiteral("send")));
    default:
        break;
    }
    // 552 to MAIL FROM with the SIZE libcurl announces from EHLO (RFC 1870), or
    // to the data (RFC 5321 "exceeded storage allocation"); 5.3.4 is the
    // enhanced code of a message too big (RFC 3463).
    const qint64 kilobytes = t.reader.message ? t.reader.message->size() / 1024 : 0;
    const QString limit = trace.serverMaxBytes > 0
                              ? QStringLiteral(" (it takes at most %1 KB)").arg(trace.serverMaxBytes / 1024)
                              : QString();
    if (t.reader.tooLarge)
        return Error{QStringLiteral("send"), QStringLiteral("message larger than SIZE"),
                     QStringLiteral("The message (%1 KB) is too large for the mail server %2%3. %4")
                         .arg(kilobytes)
                         .arg(server, limit, already)};
    if (t.reader.failed) {
        Error e = *t.reader.failed;
        e.userText += u' ' + already;
        return e;
    }
    if ((trace.lastCommand == "MAIL" || trace.lastCommand == "DATA") &&
        (trace.replyCode() == 552 || reply.contains(QStringLiteral("5.3.4"))))
        return Error{QStringLiteral("send"), reply,
                     QStringLiteral("The mail server %1%2 refused the message as too large (%3 KB): %4. %5")
                         .arg(server, limit)
                         .arg(kilobytes)
                         .arg(reply, already)};
    if (trace.lastCommand == "MAIL")
        return Error{QStringLiteral("send"), reply,
                     QStringLiteral("The mail server %1 refused the sender %2: %3. %4")
                         .arg(server, QString::fromUtf8(from), reply, already)};
    // A connection that breaks off after DATA leaves the 354 "go ahead" (or
    // nothing) as the last reply: no refusal, and no 250 that would make the
    // message the server's (RFC 5321 section 4.1.1.4).
    if (trace.lastCommand == "DATA" && (reply.isEmpty() || reply.startsWith(u'3')))
        return Error{QStringLiteral("send"), libcurlWords,
                     QStringLiteral("The connection to the mail server %1 broke off while the message was "
                                    "sent (%2); the server did not confirm the message. %3")
                         .arg(server, libcurlWords, already)};
    if (trace.lastCommand == "DATA")
        return Error{
            QStringLiteral("send"), reply,
            QStringLiteral("The mail server %1 refused the message: %2. %3").arg(server, reply, already)};
    return Error{QStringLiteral("send"), libcurlWords,
                 QStringLiteral("The mail server %1 could not be used: %2%3. %4")
                     .arg(server, libcurlWords,
                          reply.isEmpty() ? QString() : QStringLiteral(" (") + reply + u')', already)};
}

// How far a send has come, for the transfer callback: each recipient counts two
// steps, one as its RCPT goes out and one as its share of the data.
struct SendProgress {
    const Progress* progress = nullptr;
    const Trace* trace = nullptr;
    qint64 total = 0;     // twice the recipients
    qint64 delivered = 0; // recipients of the transactions that went through
    qint64 batch = 0;     // recipients of this transaction
};

int onTransfer(void* user, curl_off_t, curl_off_t, curl_off_t uploadTotal, curl_off_t uploaded) {
    const auto* p = static_cast<const SendProgress*>(user);
    const qint64 rcpts = std::min<qint64>(qint64(p->trace->rcptSent), p->batch);
    const qint64 data = uploadTotal > 0 ? p->batch * qint64(uploaded) / qint64(uploadTotal) : 0;
    report(*p->progress, 2 * p->delivered + rcpts + data, p->total);
    return 0;
}

} // namespace

Status signOnSmtp(const ServerAccess& access) {
    Result<QByteArray> ca = loadCaBundle(access.caFile);
    if (!ca)
        return tl::unexpected(ca.error());
    Transaction t;
    t.handle = newCurlHandle();
    if (!t.handle)
        return fail(QStringLiteral("sign on"), QStringLiteral("curl_easy_init"),
                    QStringLiteral("The mail layer could not start."));
    setUpSmtp(t, access, *ca, 0);
    CURL* h = t.handle.get();
    curl_easy_setopt(h, CURLOPT_UPLOAD, 0L);
    // libcurl greets the server, starts TLS and signs on while it connects;
    // with CONNECT_ONLY it stops there, before any mail command.
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK)
        return tl::unexpected(
            curlError(rc, t.errorText, access, QStringLiteral("sign on"), QString::fromUtf8(t.trace.reply)));
    return {};
}

Status sendSmtp(const ServerAccess& access, MessageStream& mime, const QByteArray& from,
                const std::vector<MailAddress>& recipients, const Progress& progress) {
    Result<QByteArray> ca = loadCaBundle(access.caFile);
    if (!ca) {
        Error e = ca.error();
        e.userText += QStringLiteral(" Nothing was sent.");
        return tl::unexpected(e);
    }
    Transaction t;
    t.handle = newCurlHandle();
    if (!t.handle)
        return fail(QStringLiteral("send"), QStringLiteral("curl_easy_init"),
                    QStringLiteral("The mail layer could not start. Nothing was sent."));
    t.mailFrom = '<' + from + '>';
    t.reader.message = &mime;
    t.reader.trace = &t.trace;
    setUpSmtp(t, access, *ca, mime.size());

    std::vector<QByteArray> envelope;
    envelope.reserve(recipients.size());
    for (const MailAddress& r : recipients)
        envelope.push_back('<' + r.envelope + '>');

    CURL* h = t.handle.get();
    const size_t n = recipients.size();
    SendProgress shown{&progress, &t.trace, 2 * qint64(n)};
    if (progress) {
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onTransfer);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &shown);
    }
    size_t delivered = 0;
    size_t batch = n;
    while (delivered < n) {
        const size_t end = std::min(n, delivered + batch);
        shown.delivered = qint64(delivered);
        shown.batch = qint64(end - delivered);
        curl_slist* list = nullptr;
        for (size_t i = delivered; i < end; ++i)
            list = curl_slist_append(list, envelope[i].constData());
        std::unique_ptr<curl_slist, SlistCleanup> rcpt(list);
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
        t.trace.reset();
        t.reader.tooLarge = false;
        t.reader.failed.reset();
        mime.rewind();
        t.errorText[0] = '\0';
        const CURLcode rc = curl_easy_perform(h);
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
        if (rc == CURLE_OK) {
            delivered = end;
            report(progress, 2 * qint64(delivered), shown.total);
            continue;
        }
        if (t.trace.lastCommand == "RCPT" && t.trace.rcptSent > 1 && t.trace.replyCode() >= 400 &&
            isTooManyRecipients(t.trace.reply)) {
            // Nothing went out in this transaction; send again in smaller ones.
            batch = t.trace.rcptSent - 1;
            continue;
        }
        return tl::unexpected(transactionError(rc, t, access, from, recipients, delivered));
    }
    return {};
}

} // namespace pelnar::mail::detail
