#pragma once

#include "platform/Error.h"
#include "platform/mail/ServerAccess.h"

#include <QByteArray>
#include <curl/curl.h>
#include <memory>

namespace pelnar::mail::curl {

struct EasyCleanup {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiCleanup {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyCleanup>;
using Multi = std::unique_ptr<CURLM, MultiCleanup>;

// One transfer's handle with its own error text and received bytes.
struct Transfer {
    Easy handle;
    char errorText[CURL_ERROR_SIZE] = {};
    QByteArray body;
    qint64 index = -1; // the message it fetches, -1 when idle
    quint64 round = 0; // the prefetch window it was started for
};

// Starts libcurl once per process.
void ensureInitialised();

// A new handle after ensureInitialised(); empty when libcurl cannot make one.
Easy newHandle();

// The options every connection to a mail server gets, whatever it then does:
// the login (password, else ~/.netrc), TLS required and verified (ca: the
// profile's ca-file, trusted besides the system's certificates; see caBundle),
// the timeouts, and libcurl's own words on failure into errorText
// (CURL_ERROR_SIZE bytes, living as long as the handle's transfers).
void secureSetUp(CURL* handle, const ServerAccess& access, const QByteArray& ca, char* errorText);

// secureSetUp for one transfer, with the body collected into transfer.body.
Transfer* setUp(Transfer& transfer, const ServerAccess& access, const QByteArray& caBundle);

// The profile's ca-file as a path for libcurl, checked to be readable (empty when
// none is given).
[[nodiscard]] Result<QByteArray> caBundle(const QString& caFile);

// libcurl's result as an error that names the server (and, for a refused
// login, the user and the account) and what failed, never the password.
// serverReply: the server's last reply where the caller traced it, shown with a
// refused login (a provider often says there why).
Error toError(CURLcode code, const char* errorText, const ServerAccess& access, const QString& what,
              const QString& serverReply = {});

// scheme://host:port for the transfers' URLs, then path. Without a password the
// user goes into the URL: libcurl looks the password up in ~/.netrc only for a
// user named there (a user given as an option gets an empty password instead).
QString baseUrl(const ServerAccess& access, const QString& path = {});

// Runs one transfer to its end on the calling thread.
[[nodiscard]] Status perform(Transfer& t, const ServerAccess& access, const QString& what);

} // namespace pelnar::mail::curl
