#pragma once

#include "platform/Error.h"
#include "platform/Secret.h"
#include "platform/mail/MailUrl.h"
#include "platform/mail/Profile.h"

#include <QString>

namespace pelnar::mail {

// How to reach one server: the address, the login, the extra trust.
struct ServerAccess {
    MailUrl url;
    QString user;
    Secret password; // empty: ~/.netrc (libcurl's own lookup)
    QString caFile;  // PEM certificates trusted besides the system's
    int timeoutSeconds = 60;
    QString account; // the profile's name, for messages
    SignOnMethod method = SignOnMethod::Password;
    Secret token;                               // the OAuth2 access token (the OAuth2 methods only)
    bool tokenRenewed = false;                  // the token was fetched again after the server refused one
    qint64 maxMessageBytes = 100 * 1024 * 1024; // a larger message is refused before it is read
    int maxMessageSeconds = 600;                // the longest one message may take to arrive
};

// The operation name of an error whose server refused the sign-on (a wrong
// password, a refused token), as distinct from the other failures of signing on.
inline QString refusedSignOnWhat() {
    return QStringLiteral("sign-on refused");
}
inline bool isRefusedSignOn(const Error& e) {
    return e.what == refusedSignOnWhat();
}

} // namespace pelnar::mail
