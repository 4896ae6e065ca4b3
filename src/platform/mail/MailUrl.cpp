#include "platform/mail/MailUrl.h"

#include <QDir>
#include <QUrl>

namespace pelnar::mail {

bool MailUrl::isNetwork() const {
    switch (scheme) {
    case Scheme::Imap:
    case Scheme::Imaps:
    case Scheme::Pop3:
    case Scheme::Pop3s:
    case Scheme::Smtp:
    case Scheme::Smtps:
        return true;
    default:
        return false;
    }
}

QString MailUrl::serverBase() const {
    QUrl u;
    u.setScheme(text.section(u':', 0, 0).toLower());
    u.setHost(host);
    if (port > 0)
        u.setPort(port);
    return u.toString(QUrl::FullyEncoded);
}

QString withoutUserInformation(const QString& text) {
    // Not through QUrl: the address may be one it refuses, and the password is
    // to go all the same. A password may hold any character, "/" and "@"
    // included, so everything up to the last "@" is taken for user
    // information (an "@" in a mailbox path only shortens what is shown).
    const qsizetype start = text.indexOf(QStringLiteral("//"));
    const qsizetype at = text.lastIndexOf(u'@');
    if (start < 0 || at < start + 2)
        return text;
    return text.left(start + 2) + text.mid(at + 1);
}

MailUrl parseMailUrl(const QString& raw) {
    MailUrl m;
    m.text = raw.trimmed();
    const QString scheme = m.text.section(u':', 0, 0).toLower();
    static const std::pair<const char*, MailUrl::Scheme> schemes[] = {
        {"imap", MailUrl::Scheme::Imap},         {"imaps", MailUrl::Scheme::Imaps},
        {"pop3", MailUrl::Scheme::Pop3},         {"pop3s", MailUrl::Scheme::Pop3s},
        {"smtp", MailUrl::Scheme::Smtp},         {"smtps", MailUrl::Scheme::Smtps},
        {"maildir", MailUrl::Scheme::Maildir},   {"mbox", MailUrl::Scheme::Mbox},
        {"sendmail", MailUrl::Scheme::Sendmail},
    };
    for (const auto& [name, value] : schemes)
        if (scheme == QLatin1String(name))
            m.scheme = value;
    if (m.scheme == MailUrl::Scheme::Unknown)
        return m;
    if (m.isNetwork()) {
        const QUrl u(m.text, QUrl::StrictMode);
        if (!u.isValid() || u.host().isEmpty()) {
            m.scheme = MailUrl::Scheme::Unknown;
            return m;
        }
        m.host = u.host();
        m.port = u.port();
        return m;
    }
    QString path = m.text.mid(scheme.size() + 1);
    // maildir:///path and maildir:/path both name /path.
    while (path.startsWith(QStringLiteral("//")))
        path.remove(0, 1);
    if (path.startsWith(QStringLiteral("~/")))
        path = QDir::homePath() + path.mid(1);
    m.path = path;
    // A relative path would depend on the folder the program happens to start in.
    if (!m.path.startsWith(u'/'))
        m.scheme = MailUrl::Scheme::Unknown;
    return m;
}

} // namespace pelnar::mail
