#include "platform/mail/SenderInternal.h"

#include <QUrl>
#include <curl/curl.h>
#include <memory>

namespace pelnar::mail::detail {

namespace {

struct CurlCleanup {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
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
    bool closing = false; // QUIT went out: what follows says nothing about the failure

    void reset() { *this = Trace{}; }
    int replyCode() const { return reply.left(3).toInt(); }
};

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* trace = static_cast<Trace*>(user);
    if (trace->closing)
        return 0;
    const QByteArray line = QByteArray(data, qsizetype(size)).trimmed();
    if (type == CURLINFO_HEADER_OUT) {
        static const QByteArrayList verbs = {"EHLO", "HELO", "STARTTLS", "AUTH",
                                             "MAIL", "RCPT", "DATA",     "RSET"};
        const QByteArray verb = line.left(line.indexOf(' ') < 0 ? line.size() : line.indexOf(' ')).toUpper();
        if (verb == "QUIT") {
            trace->closing = true;
        } else if (verbs.contains(verb)) {
            trace->lastCommand = verb;
            if (verb == "RCPT")
                ++trace->rcptSent;
        }
    } else if (type == CURLINFO_HEADER_IN) {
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
    const QByteArray* data = nullptr;
    qsizetype position = 0;
};

size_t onRead(char* buffer, size_t size, size_t count, void* user) {
    auto* reader = static_cast<Reader*>(user);
    const qsizetype left = reader->data->size() - reader->position;
    const qsizetype n = std::min<qsizetype>(left, qsizetype(size * count));
    memcpy(buffer, reader->data->constData() + reader->position, size_t(n));
    reader->position += n;
    return size_t(n);
}

// RFC 5321 4.5.3.1.10: a server that takes no more recipients in this
// transaction answers 452 (enhanced code 4.5.3); the client sends the message
// to the rest in further transactions.
bool isTooManyRecipients(const QByteArray& reply) {
    return reply.startsWith("452") || reply.mid(4, 5) == "4.5.3";
}

QString serverOf(const QString& url) {
    const QUrl u(url);
    return u.host().isEmpty() ? url
                              : u.host() + (u.port() > 0 ? u':' + QString::number(u.port()) : QString());
}

} // namespace

Status sendSmtp(const Profile& profile, const QString& password, const QByteArray& mime,
                const QByteArray& from, const std::vector<MailAddress>& recipients, int timeoutSeconds) {
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)globalInit;
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl)
        return fail(QStringLiteral("send"), QStringLiteral("curl_easy_init"),
                    QStringLiteral("The mail layer could not start. Nothing was sent."));
    const QString url = profile.outgoing.trimmed();
    const QString server = serverOf(url);
    const QByteArray urlBytes = url.toUtf8();
    const QByteArray user = profile.user.toUtf8();
    const QByteArray secret = password.toUtf8();
    const QByteArray caFile = profile.caFile.toUtf8();
    const QByteArray mailFrom = '<' + from + '>';
    char errorBuffer[CURL_ERROR_SIZE] = {};
    Trace trace;
    Reader reader{&mime, 0};

    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // smtp:// must upgrade with STARTTLS; nothing goes out in plain text.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    if (!user.isEmpty())
        curl_easy_setopt(h, CURLOPT_USERNAME, user.constData());
    if (!secret.isEmpty())
        curl_easy_setopt(h, CURLOPT_PASSWORD, secret.constData());
    else
        curl_easy_setopt(h, CURLOPT_NETRC, long(CURL_NETRC_OPTIONAL));
    curl_easy_setopt(h, CURLOPT_MAIL_FROM, mailFrom.constData());
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, curl_off_t(mime.size()));
    curl_easy_setopt(h, CURLOPT_READFUNCTION, onRead);
    curl_easy_setopt(h, CURLOPT_READDATA, &reader);
    curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onDebug);
    curl_easy_setopt(h, CURLOPT_DEBUGDATA, &trace);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, long(timeoutSeconds));
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(timeoutSeconds));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(timeoutSeconds));

    std::vector<QByteArray> envelope;
    envelope.reserve(recipients.size());
    for (const MailAddress& r : recipients)
        envelope.push_back('<' + r.envelope + '>');

    const size_t n = recipients.size();
    size_t delivered = 0;
    size_t batch = n;
    while (delivered < n) {
        const size_t end = std::min(n, delivered + batch);
        curl_slist* list = nullptr;
        for (size_t i = delivered; i < end; ++i)
            list = curl_slist_append(list, envelope[i].constData());
        std::unique_ptr<curl_slist, SlistCleanup> rcpt(list);
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());
        trace.reset();
        reader.position = 0;
        errorBuffer[0] = '\0';
        const CURLcode rc = curl_easy_perform(h);
        curl_easy_setopt(h, CURLOPT_MAIL_RCPT, nullptr);
        if (rc == CURLE_OK) {
            delivered = end;
            continue;
        }
        const QString reply = QString::fromUtf8(trace.reply);
        const QString already = deliveredSentence(recipients, delivered);
        if (trace.lastCommand == "RCPT" && trace.rcptSent > 0 && trace.replyCode() >= 400) {
            const size_t refused = delivered + trace.rcptSent - 1;
            if (isTooManyRecipients(trace.reply) && trace.rcptSent > 1) {
                // Nothing went out in this transaction; send again in smaller ones.
                batch = trace.rcptSent - 1;
                continue;
            }
            return fail(QStringLiteral("send"), reply,
                        QStringLiteral("The mail server %1 refused the recipient %2: %3. %4")
                            .arg(server, recipients[refused].address, reply, already));
        }
        if (rc == CURLE_LOGIN_DENIED)
            return fail(QStringLiteral("sign on"), reply,
                        QStringLiteral("The mail server %1 refused the sign-on of %2: %3. %4")
                            .arg(server, profile.user, reply, already));
        if (rc == CURLE_USE_SSL_FAILED)
            return fail(
                QStringLiteral("send"), QString::fromUtf8(errorBuffer),
                QStringLiteral("The mail server %1 offers no TLS (STARTTLS); the message is not sent in "
                               "plain text. %2")
                    .arg(server, already));
        if (rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
            rc == CURLE_SSL_CONNECT_ERROR)
            return fail(QStringLiteral("send"), QString::fromUtf8(errorBuffer),
                        QStringLiteral("The secure connection to the mail server %1 failed: %2. %3")
                            .arg(server, QString::fromUtf8(errorBuffer), already));
        if (trace.lastCommand == "MAIL")
            return fail(QStringLiteral("send"), reply,
                        QStringLiteral("The mail server %1 refused the sender %2: %3. %4")
                            .arg(server, QString::fromUtf8(from), reply, already));
        // A connection that breaks off after DATA leaves the 354 "go ahead" (or
        // nothing) as the last reply: no refusal, and no 250 that would make the
        // message the server's (RFC 5321 section 4.1.1.4).
        if (trace.lastCommand == "DATA" && (reply.isEmpty() || reply.startsWith(u'3'))) {
            const QString why = QString::fromUtf8(errorBuffer).isEmpty() ? QString::fromUtf8(curl_easy_strerror(rc))
                                                                          : QString::fromUtf8(errorBuffer);
            return fail(QStringLiteral("send"), why,
                        QStringLiteral("The connection to the mail server %1 broke off while the message was "
                                       "sent (%2); the server did not confirm the message. %3")
                            .arg(server, why, already));
        }
        if (trace.lastCommand == "DATA")
            return fail(QStringLiteral("send"), reply,
                        QStringLiteral("The mail server %1 refused the message: %2. %3")
                            .arg(server, reply.isEmpty() ? QString::fromUtf8(errorBuffer) : reply, already));
        const QString why = QString::fromUtf8(errorBuffer).isEmpty()
                                ? QString::fromUtf8(curl_easy_strerror(rc))
                                : QString::fromUtf8(errorBuffer);
        return fail(QStringLiteral("send"), why,
                    QStringLiteral("The mail server %1 could not be used: %2%3. %4")
                        .arg(server, why, reply.isEmpty() ? QString() : QStringLiteral(" (") + reply + u')',
                             already));
    }
    return {};
}

} // namespace pelnar::mail::detail
