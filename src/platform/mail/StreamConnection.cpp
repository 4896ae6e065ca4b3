#include "platform/mail/StreamConnection.h"

#include "platform/mail/MailSystem.h"

#include <poll.h>
#include <sys/socket.h>

namespace pelnar::mail {

namespace {

// The longest a single wait lasts before the stop flag is looked at again.
constexpr int kSliceMs = 50;

int abortOnStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0;
}

} // namespace

StreamConnection::StreamConnection(const ServerAccess& access, const QByteArray& caBundle,
                                   const std::atomic<bool>& stop)
    : access_(access), ca_(caBundle), stop_(stop) {
    lastByte_.start();
}

StreamConnection::~StreamConnection() {
    // An orderly end lets libcurl say goodbye (LOGOUT, QUIT); a broken one has
    // been abandoned already.
    t_.handle.reset();
}

Status StreamConnection::open(const QString& what) {
    abandon();
    curlSetUp(t_, access_, ca_);
    CURL* h = t_.handle.get();
    curl_easy_setopt(h, CURLOPT_URL, (curlBaseUrl(access_) + u'/').toUtf8().constData());
    curl_easy_setopt(h, CURLOPT_CONNECT_ONLY, 1L);
    // The sign-on and the goodbye wait no longer for an answer than any other step.
    curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, access_.timeoutSeconds)));
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, abortOnStop);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &stop_);
    t_.errorText[0] = 0;
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK) {
        const Error e = stop_ ? stoppedError() : curlError(rc, t_.errorText, access_, what);
        abandon();
        return tl::unexpected(e);
    }
    open_ = true;
    lastByte_.restart();
    return {};
}

bool StreamConnection::waitFor(bool forWrite, int ms) {
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(t_.handle.get(), CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD)
        return false;
    pollfd p{fd, short(forWrite ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, ms) >= 0;
}

Status StreamConnection::send(const QByteArray& data, const QString& what) {
    qsizetype at = 0;
    QElapsedTimer quiet;
    quiet.start();
    while (at < data.size()) {
        if (stop_)
            return tl::unexpected(stoppedError());
        if (!open_)
            return tl::unexpected(broken(what, QStringLiteral("not connected")));
        size_t sent = 0;
        const CURLcode rc =
            curl_easy_send(t_.handle.get(), data.constData() + at, size_t(data.size() - at), &sent);
        if (rc == CURLE_OK) {
            at += qsizetype(sent);
            quiet.restart();
            continue;
        }
        if (rc != CURLE_AGAIN) {
            const Error e = broken(what, QString::fromUtf8(curl_easy_strerror(rc)));
            abandon();
            return tl::unexpected(e);
        }
        if (quiet.elapsed() >= qint64(access_.timeoutSeconds) * 1000) {
            abandon();
            return tl::unexpected(silent(what));
        }
        waitFor(true, kSliceMs);
    }
    return {};
}

Result<qsizetype> StreamConnection::receive(std::span<char> into, int waitMs, const QString& what) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (stop_)
            return tl::unexpected(stoppedError());
        if (!open_)
            return tl::unexpected(broken(what, QStringLiteral("not connected")));
        size_t got = 0;
        const CURLcode rc = curl_easy_recv(t_.handle.get(), into.data(), into.size(), &got);
        if (rc == CURLE_OK && got > 0) {
            lastByte_.restart();
            return qsizetype(got);
        }
        if (rc == CURLE_OK || rc != CURLE_AGAIN) {
            const Error e = broken(what, rc == CURLE_OK ? QStringLiteral("the server closed the connection")
                                                        : QString::fromUtf8(curl_easy_strerror(rc)));
            abandon();
            return tl::unexpected(e);
        }
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0)
            return qsizetype(0);
        waitFor(false, int(std::min<qint64>(left, kSliceMs)));
    }
}

Result<qsizetype> StreamConnection::receiveUnlessSilent(std::span<char> into, int waitMs,
                                                        const QString& what) {
    Result<qsizetype> got = receive(into, waitMs, what);
    if (got && *got == 0 && silentMs() > qint64(access_.timeoutSeconds) * 1000) {
        abandon();
        return tl::unexpected(silent(what));
    }
    return got;
}

LinkFault faultOf(const Error& e) {
    return isStopped(e) ? LinkFault::Stop : LinkFault::Broken;
}

void StreamConnection::abandon() {
    if (t_.handle && open_) {
        curl_socket_t fd = CURL_SOCKET_BAD;
        if (curl_easy_getinfo(t_.handle.get(), CURLINFO_ACTIVESOCKET, &fd) == CURLE_OK &&
            fd != CURL_SOCKET_BAD)
            ::shutdown(fd, SHUT_RDWR); // libcurl's goodbye then fails at once instead of waiting
    }
    open_ = false;
    t_.handle.reset();
}

Error StreamConnection::stopped() const {
    return stoppedError();
}

Error StreamConnection::silent(const QString& what) const {
    return curlError(CURLE_OPERATION_TIMEDOUT, nullptr, access_, what);
}

Error StreamConnection::broken(const QString& what, const QString& detail) const {
    const QString text =
        QStringLiteral("The mail server %1 failed (%2): %3").arg(access_.url.serverBase(), what, detail);
    return Error{what, detail, text};
}

} // namespace pelnar::mail
