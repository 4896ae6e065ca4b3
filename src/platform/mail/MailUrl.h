#pragma once

#include <QString>

namespace pelnar::mail {

// A profile's incoming or outgoing address, taken apart.
struct MailUrl {
    enum class Scheme { Unknown, Imap, Imaps, Pop3, Pop3s, Maildir, Mbox, Smtp, Smtps, Sendmail };
    Scheme scheme = Scheme::Unknown;
    QString text; // as written in the profile
    QString host;
    int port = -1;
    QString path; // maildir:, mbox:, sendmail: (a leading ~/ is the home folder)

    bool isNetwork() const;
    bool isImap() const { return scheme == Scheme::Imap || scheme == Scheme::Imaps; }
    bool isPop3() const { return scheme == Scheme::Pop3 || scheme == Scheme::Pop3s; }
    // scheme://host[:port] without path or user, for messages and libcurl.
    QString serverBase() const;
};

MailUrl parseMailUrl(const QString& text);

} // namespace pelnar::mail
