#pragma once

#include "platform/Error.h"

#include <QList>
#include <QString>
#include <optional>

namespace pelnar::mail {

// One mail account of profiles.ini (a section per profile in the configuration
// folder). No password is ever stored here.
struct Profile {
    QString name;
    QString incoming;        // imap://, imaps://, pop3://, pop3s://, maildir:/path, mbox:/path
    QString outgoing;        // smtp://host:587 (STARTTLS required), smtps://host:465, sendmail:/path
    QString user;
    QString from;
    QString passwordCommand; // a program whose first output line is the password; run without a shell
    QString caFile;          // extra CA certificates to trust (PEM)
    bool isDefault = false;
    bool readWholeInbox = false; // every retrieval reads the whole Inbox, not only what was never stored
};

// Reads and writes <configFolder>/profiles.ini.
class Profiles {
public:
    explicit Profiles(QString configFolder);

    QString filePath() const;
    QList<Profile> all() const;
    // The named profile; the empty name means the one marked default=true, or the only one.
    std::optional<Profile> find(const QString& name) const;
    Status save(const Profile& profile);
    Status remove(const QString& name);

private:
    QString folder_;
};

} // namespace pelnar::mail
