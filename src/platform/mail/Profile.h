#pragma once

#include "platform/Error.h"

#include <QList>
#include <QString>
#include <optional>

namespace pelnar::mail {

// How an account signs on to its servers (incoming and outgoing alike): with a
// password, or with an OAuth2 access token that the token command prints, sent
// with the SASL mechanism XOAUTH2 or OAUTHBEARER (RFC 7628).
enum class SignOnMethod { Password, XOAuth2, OAuthBearer };

// The value of profiles.ini's sign-on key, and back (unknown text: nothing).
QString signOnName(SignOnMethod method);
std::optional<SignOnMethod> signOnFromName(const QString& name);

// One mail account of profiles.ini (a section per profile in the configuration
// folder). No password or token is ever stored here.
struct Profile {
    QString name;
    QString incoming; // imap://, imaps://, pop3://, pop3s://, maildir:/path, mbox:/path
    QString outgoing; // smtp://host:587 (STARTTLS required), smtps://host:465, sendmail:/path
    QString user;
    QString from;
    QString passwordCommand; // a program whose first output line is the password; run without a shell
    QString caFile;          // extra CA certificates to trust (PEM)
    bool isDefault = false;
    SignOnMethod signOn = SignOnMethod::Password;
    QString tokenCommand; // OAuth2: a program whose first output line is an access token; no shell

    // Sent messages carry a List-Unsubscribe header (RFC 2369) pointing back at
    // this account; "list-unsubscribe=false" in the file leaves it out.
    bool listUnsubscribe = true;

    bool readWholeInbox = false; // every retrieval reads the whole Inbox, not only what was never stored

    bool usesOAuth2() const { return signOn != SignOnMethod::Password; }
};

// Reads and writes <configFolder>/profiles.ini.
class Profiles {
  public:
    explicit Profiles(QString configFolder);

    QString filePath() const;
    QList<Profile> all() const;
    // The named profile; the empty name means the one marked default=true, or the only one.
    std::optional<Profile> find(const QString& name) const;
    [[nodiscard]] Status save(const Profile& profile);
    [[nodiscard]] Status remove(const QString& name);

  private:
    QString folder_;
};

} // namespace pelnar::mail
