#include "platform/mail/curl.h"

#include <QFile>
#include <QUrl>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>

namespace pelnar::mail {

namespace {

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

} // namespace

namespace {

// libcurl keeps copies of the sign-on secrets on its heap (the options it was
// given, the SASL messages it builds from them, the command lines it sends)
// and frees them as they are. Its memory goes through these functions, which
// overwrite each small block before it goes back to the heap. The large ones
// are its transfer buffers (server replies and message data, never a secret in
// the clear): wiping them would touch pages never used and double the peak
// memory of a fetch.
constexpr size_t kWipedUpTo = 16 * 1024;

void wipingFree(void* p) {
    if (!p)
        return;
    if (const size_t n = malloc_usable_size(p); n <= kWipedUpTo)
        explicit_bzero(p, n);
    free(p);
}

void* wipingRealloc(void* p, size_t size) {
    if (!p)
        return malloc(size);
    if (size == 0) {
        wipingFree(p);
        return nullptr;
    }
    const size_t had = malloc_usable_size(p);
    if (size <= had)
        return p;
    if (had > kWipedUpTo)
        return realloc(p, size);
    // A new block and a copy, so the old one is wiped rather than left behind.
    void* moved = malloc(size);
    if (!moved)
        return nullptr;
    memcpy(moved, p, had);
    wipingFree(p);
    return moved;
}

char* copyString(const char* text) {
    const size_t n = strlen(text) + 1;
    auto* copy = static_cast<char*>(malloc(n));
    if (copy)
        memcpy(copy, text, n);
    return copy;
}

} // namespace

void ensureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init_mem(CURL_GLOBAL_DEFAULT, malloc, wipingFree, wipingRealloc, copyString, calloc);
    });
}

Result<QByteArray> loadCaBundle(const QString& caFile) {
    if (caFile.isEmpty())
        return QByteArray();
    QFile extra(caFile);
    if (!extra.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("read ca-file"), extra.errorString(),
                    QStringLiteral("The profile's ca-file %1 could not be read: %2")
                        .arg(caFile, extra.errorString()));
    return QFile::encodeName(caFile);
}

CurlEasy newCurlHandle() {
    ensureCurlInitialised();
    return CurlEasy(curl_easy_init());
}

void curlSecureSetUp(CURL* h, const ServerAccess& access, const QByteArray& ca, char* errorText) {
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    if (access.method != SignOnMethod::Password) {
        // libcurl speaks the SASL mechanism itself; the login options allow only
        // that one, so the token never goes out as a password.
        curl_easy_setopt(h, CURLOPT_USERNAME, access.user.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_XOAUTH2_BEARER, access.token.data());
        curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS,
                         access.method == SignOnMethod::XOAuth2 ? "AUTH=XOAUTH2" : "AUTH=OAUTHBEARER");
        curl_easy_setopt(h, CURLOPT_NETRC, long(CURL_NETRC_IGNORED));
    } else {
        if (!access.password.isEmpty()) {
            curl_easy_setopt(h, CURLOPT_USERNAME, access.user.toUtf8().constData());
            curl_easy_setopt(h, CURLOPT_PASSWORD, access.password.data());
        }
        curl_easy_setopt(h, CURLOPT_NETRC, long(CURL_NETRC_OPTIONAL));
    }
    // imap://, pop3:// and smtp:// go on only after STARTTLS/STLS succeeded; the
    // s-schemes are TLS from the start. Nothing falls back to plain text.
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
    // Zero would mean "wait for ever" to libcurl.
    const long timeout = std::max(1, access.timeoutSeconds);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    // A server that stops sending for the timeout ends the transfer.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, timeout);
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
}

CurlTransfer* curlSetUp(CurlTransfer& t, const ServerAccess& access, const QByteArray& ca) {
    if (!t.handle)
        t.handle = newCurlHandle();
    CURL* h = t.handle.get();
    curlSecureSetUp(h, access, ca, t.errorText);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t.body);
    return &t;
}

Error curlError(CURLcode code, const char* errorText, const ServerAccess& access, const QString& what,
                const QString& serverReply) {
    const QString server = access.url.serverBase();
    const QString detail = QString::fromUtf8(errorText && *errorText ? errorText : curl_easy_strerror(code));
    QString text;
    switch (code) {
    case CURLE_LOGIN_DENIED: {
        const QString account = access.account.isEmpty()
                                    ? QString()
                                    : QStringLiteral(" of the account \"%1\"").arg(access.account);
        const QString why =
            access.method == SignOnMethod::Password ? QStringLiteral("wrong user name or password")
            : access.tokenRenewed
                ? QStringLiteral("OAuth2 token not accepted, and a new one from the account's "
                                 "token-command was refused as well")
                : QStringLiteral("OAuth2 token not accepted");
        text = QStringLiteral("The mail server %1 refused the login of user \"%2\"%3 (%4)")
                   .arg(server, access.user, account, why) +
               (serverReply.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1.").arg(serverReply));
        // A refusal is a sign-on failure, whatever the caller was doing.
        return Error{refusedSignOnWhat(), serverReply.isEmpty() ? detail : serverReply, text};
    }
    case CURLE_USE_SSL_FAILED:
        text = QStringLiteral("The mail server %1 does not offer an encrypted connection (STARTTLS); nothing "
                              "is sent to it in plain text.")
                   .arg(server);
        break;
    case CURLE_SSL_CONNECT_ERROR:
        text = QStringLiteral("The secure connection to the mail server %1 failed: %2").arg(server, detail);
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        text = QStringLiteral(
                   "The certificate of the mail server %1 could not be verified (%2). Add the server's "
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

QString curlBaseUrl(const ServerAccess& access, const QString& path) {
    QUrl u(access.url.serverBase());
    if (access.method == SignOnMethod::Password && access.password.isEmpty() && !access.user.isEmpty())
        u.setUserName(access.user);
    if (!path.isEmpty())
        u.setPath(path);
    return u.toString(QUrl::FullyEncoded);
}

Status performTransfer(CurlTransfer& t, const ServerAccess& access, const QString& what) {
    t.errorText[0] = 0;
    t.body.clear();
    const CURLcode rc = curl_easy_perform(t.handle.get());
    if (rc != CURLE_OK)
        return tl::unexpected(curlError(rc, t.errorText, access, what));
    return {};
}

} // namespace pelnar::mail
