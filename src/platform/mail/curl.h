#pragma once

#include "platform/Error.h"
#include "platform/mail/ServerAccess.h"

#include <QByteArray>
#include <curl/curl.h>
#include <memory>

namespace pelnar::mail {

struct CurlEasyCleanup {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlMultiCleanup {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;

// One transfer's handle with its own error text and received bytes.
struct CurlTransfer {
    CurlEasy handle;
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray body;
    qint64 index = -1; // the message it fetches, -1 when idle
    quint64 round = 0; // the prefetch window it was started for
};

// Starts libcurl once per process.
void ensureCurlInitialised();

// A new handle after ensureInitialised(); empty when libcurl cannot make one.
CurlEasy newCurlHandle();

// The options every connection to a mail server gets, whatever it then does:
// the login (password, else ~/.netrc), TLS required and verified (ca: the
// profile's ca-file, trusted besides the system's certificates; see caBundle),
// the timeouts, and libcurl's own words on failure into errorText
// (CURL_ERROR_SIZE bytes, living as long as the handle's transfers).
void curlSecureSetUp(CURL* handle, const ServerAccess& access, const QByteArray& ca, char* errorText);

// secureSetUp for one transfer, with the body collected into transfer.body.
CurlTransfer* curlSetUp(CurlTransfer& transfer, const ServerAccess& access, const QByteArray& loadCaBundle);

// The profile's ca-file as a path for libcurl, checked to be readable (empty when
// none is given).
[[nodiscard]] Result<QByteArray> loadCaBundle(const QString& caFile);

// libcurl's result as an error that names the server (and, for a refused
// login, the user and the account) and what failed, never the password.
// serverReply: the server's last reply where the caller traced it, shown with a
// refused login (a provider often says there why).
Error curlError(CURLcode code, const char* errorText, const ServerAccess& access, const QString& what,
                const QString& serverReply = {});

// scheme://host:port for the transfers' URLs, then path. Without a password the
// user goes into the URL: libcurl looks the password up in ~/.netrc only for a
// user named there (a user given as an option gets an empty password instead).
QString curlBaseUrl(const ServerAccess& access, const QString& path = {});

// Runs one transfer to its end on the calling thread.
[[nodiscard]] Status performTransfer(CurlTransfer& t, const ServerAccess& access, const QString& what);

} // namespace pelnar::mail
