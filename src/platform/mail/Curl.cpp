#include "platform/mail/Curl.h"

#include <QFile>
#include <QUrl>
#include <mutex>

namespace pelnar::mail::curl {

namespace {

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

} // namespace

void ensureInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<QByteArray> caBundle(const QString& caFile) {
    if (caFile.isEmpty())
        return QByteArray();
    QFile extra(caFile);
    if (!extra.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("read ca-file"), extra.errorString(),
                    QStringLiteral("The profile's ca-file %1 could not be read: %2").arg(caFile, extra.errorString()));
    return QFile::encodeName(caFile);
}

Transfer* setUp(Transfer& t, const ServerAccess& access, const QByteArray& ca) {
    ensureInitialised();
    if (!t.handle)
        t.handle.reset(curl_easy_init());
    CURL* h = t.handle.get();
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, t.errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.body);
    if (!access.password.isEmpty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, access.user.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_PASSWORD, access.password.toUtf8().constData());
    }
    curl_easy_setopt(h, CURLOPT_NETRC, long(CURL_NETRC_OPTIONAL));
    // imap:// and pop3:// go on only after STARTTLS/STLS succeeded; imaps:// and pop3s:// are TLS from the start.
    curl_easy_setopt(h, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty()) {
        // The profile's file replaces the default bundle file, while the system's
        // certificate folder stays trusted: the file adds to the system's trust.
        // (A file, not an in-memory copy, so libcurl can cache the parsed store.)
        curl_easy_setopt(h, CURLOPT_CAINFO, ca.constData());
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        curl_easy_setopt(h, CURLOPT_CAPATH, info && info->capath ? info->capath : "/etc/ssl/certs");
    }
    const long timeout = std::max(1, access.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    // A server that stops sending for the timeout ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    return &t;
}

Error toError(CURLcode code, const char* errorText, const ServerAccess& access, const QString& what) {
    const QString server = access.url.serverBase();
    const QString detail = QString::fromUtf8(errorText && *errorText ? errorText : curl_easy_strerror(code));
    QString text;
    switch (code) {
    case CURLE_LOGIN_DENIED:
        text = QStringLiteral("The mail server %1 refused the login of user \"%2\" (wrong user name or password).")
                   .arg(server, access.user);
        break;
    case CURLE_USE_SSL_FAILED:
        text = QStringLiteral("The mail server %1 does not offer an encrypted connection (STARTTLS); the password "
                              "is not sent in plain text.")
                   .arg(server);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        text = QStringLiteral("The certificate of the mail server %1 could not be verified (%2). Add the server's "
                              "certificate authority to the profile as ca-file if you trust it.")
                   .arg(server, detail);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        text = QStringLiteral("The mail server %1 did not answer within %2 seconds (%3).")
                   .arg(server)
                   .arg(access.timeoutSeconds)
                   .arg(what);
        break;
    case CURLE_COULDNT_CONNECT:
    case CURLE_COULDNT_RESOLVE_HOST:
        text = QStringLiteral("The mail server %1 could not be reached: %2").arg(server, detail);
        break;
    default:
        text = QStringLiteral("The mail server %1 failed (%2): %3").arg(server, what, detail);
    }
    return Error{what, detail, text};
}

QString baseUrl(const ServerAccess& access) {
    QUrl u(access.url.serverBase());
    if (access.password.isEmpty() && !access.user.isEmpty())
        u.setUserName(access.user);
    return u.toString(QUrl::FullyEncoded);
}

Status perform(Transfer& t, const ServerAccess& access, const QString& what) {
    t.errorText[0] = 0;
    t.body.clear();
    const CURLcode rc = curl_easy_perform(t.handle.get());
    if (rc != CURLE_OK)
        return tl::unexpected(toError(rc, t.errorText, access, what));
    return {};
}

} // namespace pelnar::mail::curl
