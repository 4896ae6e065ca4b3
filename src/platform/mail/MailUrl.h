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

// The text of an address fit for a message: any user information before an
// "@" in its authority ("imap://ann:secret@host" -> "imap://host") is left
// out, whether or not the rest of the address can be used.
QString withoutUserInformation(const QString& text);

} // namespace pelnar::mail
