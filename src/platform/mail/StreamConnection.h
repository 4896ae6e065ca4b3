#pragma once

#include "platform/Error.h"
#include "platform/mail/curl.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <atomic>
#include <span>

namespace pelnar::mail {

// One signed-on connection to an IMAP or POP3 server that this program then
// speaks to itself. libcurl makes it (CURLOPT_CONNECT_ONLY): the connection,
// TLS or STARTTLS, the greeting, the capabilities and the login (password,
// ~/.netrc or an OAuth2 bearer token) are all libcurl's; the commands after the
// login go through curl_easy_send and curl_easy_recv. Every wait is short and
// watches `stop`, so a lane thread that drives it ends soon after a stop.
// What ended a wait for a server's reply on such a connection, besides the
// reply itself.
enum class LinkFault {
    None,
    Stop,     // the fetch is stopping
    TooLarge, // a message over the limit (the connection cannot go on)
    TooSlow,  // a message that took too long (likewise)
    Broken,   // the connection failed or the server said something unreadable
};
// Stop for the stop's error, Broken for any other.
LinkFault faultOf(const Error& e);

class StreamConnection {
  public:
    StreamConnection(const ServerAccess& access, const QByteArray& caBundle, const std::atomic<bool>& stop);
    ~StreamConnection();
    StreamConnection(const StreamConnection&) = delete;
    StreamConnection& operator=(const StreamConnection&) = delete;

    // Connects and signs on. what: the operation named in a failure.
    [[nodiscard]] Status open(const QString& what);
    bool isOpen() const { return open_; }
    // Sends all of data; fails when the server takes nothing for the timeout.
    [[nodiscard]] Status send(const QByteArray& data, const QString& what);
    // Receives into `into`: the bytes that arrived (at least one), 0 when none
    // came within waitMs, or an error (connection closed, broken, stop).
    [[nodiscard]] Result<qsizetype> receive(std::span<char> into, int waitMs, const QString& what);
    // Like receive(), and a server that has sent nothing for longer than its
    // timeout is an error too (the connection is abandoned).
    [[nodiscard]] Result<qsizetype> receiveUnlessSilent(std::span<char> into, int waitMs,
                                                        const QString& what);
    // Ends the connection at once, without a goodbye: after a reply that cannot
    // be read or a stop, the server may still be sending.
    void abandon();
    // Seconds since a byte last arrived (or since the connection opened).
    qint64 silentMs() const { return lastByte_.elapsed(); }

    // The error for a stop, a silent server and a broken connection.
    Error stopped() const;
    Error silent(const QString& what) const;
    Error broken(const QString& what, const QString& detail) const;

  private:
    bool waitFor(bool forWrite, int ms);
    const ServerAccess& access_;
    QByteArray ca_;
    const std::atomic<bool>& stop_;
    CurlTransfer t_;
    bool open_ = false;
    QElapsedTimer lastByte_;
};

} // namespace pelnar::mail
