#include "app/AccountRules.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace pelnar {

namespace {

const QString kIncomingForms =
    QStringLiteral("imap://, imaps://, pop3://, pop3s://, maildir:/path or mbox:/path");
const QString kOutgoingForms = QStringLiteral("smtp://host:587, smtps://host:465 or sendmail:/path");

bool hasControlCharacter(const QString& text) {
    for (QChar c : text)
        if (c.category() == QChar::Other_Control)
            return true;
    return false;
}

// A network URL of one of the schemes, with a host.
bool isServerUrl(const QString& text, std::initializer_list<const char*> schemes) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    for (const char* scheme : schemes)
        if (url.scheme() == QLatin1String(scheme))
            return true;
    return false;
}

// "maildir:/path" and the like: the scheme, a colon and an absolute path.
bool isLocalUrl(const QString& text, std::initializer_list<const char*> schemes) {
    for (const char* scheme : schemes) {
        const QString prefix = QLatin1String(scheme) + u':';
        if (text.startsWith(prefix) && text.size() > prefix.size() + 1 && text.at(prefix.size()) == u'/')
            return true;
    }
    return false;
}

bool isAddress(const QString& text) {
    const qsizetype at = text.lastIndexOf(u'@');
    return at > 0 && at < text.size() - 1 && !text.contains(u' ');
}

// kind: "password", "token".
QString programProblem(const QString& command, const QString& kind) {
    const QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty())
        return QStringLiteral("The %1 command is empty.").arg(kind);
    const QString& program = words.first();
    const bool found = program.contains(u'/') ? QFileInfo(program).isExecutable()
                                              : !QStandardPaths::findExecutable(program).isEmpty();
    if (!found)
        return QStringLiteral("The %1 command's program %2 was not found or cannot be run.").arg(kind, program);
    return {};
}

} // namespace

QString accountProblem(const mail::Profile& account, const QList<mail::Profile>& others,
                       const QString& originalName) {
    const QString& name = account.name;
    if (name.trimmed().isEmpty())
        return QStringLiteral("Give the account a name.");
    // The name is a section line of profiles.ini, read back trimmed.
    if (hasControlCharacter(name) || name != name.trimmed())
        return QStringLiteral("An account name is one line that neither begins nor ends with a blank.");
    if (name != originalName)
        for (const mail::Profile& other : others)
            if (other.name == name)
                return QStringLiteral("There is already an account named %1.").arg(name);

    // A password written into an address would be stored in the clear.
    for (const QString& address : {account.incoming, account.outgoing})
        if (!QUrl(address).password().isEmpty())
            return QStringLiteral(
                "Do not write the password into the address; give a password command instead.");

    if (account.incoming.isEmpty())
        return QStringLiteral("Give the address of the incoming mail: %1.").arg(kIncomingForms);
    if (!isServerUrl(account.incoming, {"imap", "imaps", "pop3", "pop3s"}) &&
        !isLocalUrl(account.incoming, {"maildir", "mbox"}))
        return QStringLiteral("%1 is not an incoming mail address Pelnar can read. Use %2.")
            .arg(account.incoming, kIncomingForms);

    if (!account.outgoing.isEmpty()) {
        if (!isServerUrl(account.outgoing, {"smtp", "smtps"}) && !isLocalUrl(account.outgoing, {"sendmail"}))
            return QStringLiteral("%1 is not an outgoing mail address Pelnar can send through. Use %2.")
                .arg(account.outgoing, kOutgoingForms);
        if (!isAddress(account.from))
            return QStringLiteral("Give the From address the mail is sent with, such as you@example.org.");
    } else if (!account.from.isEmpty() && !isAddress(account.from)) {
        return QStringLiteral("%1 is not a mail address.").arg(account.from);
    }

    if (account.usesOAuth2()) {
        if (account.tokenCommand.isEmpty())
            return QStringLiteral("Give the token command that prints the OAuth2 access token.");
        const QString problem = programProblem(account.tokenCommand, QStringLiteral("token"));
        if (!problem.isEmpty())
            return problem;
    } else if (!account.passwordCommand.isEmpty()) {
        const QString problem = programProblem(account.passwordCommand, QStringLiteral("password"));
        if (!problem.isEmpty())
            return problem;
    }
    if (!account.caFile.isEmpty() && !QFileInfo(account.caFile).isReadable())
        return QStringLiteral("The certificate file %1 cannot be read.").arg(account.caFile);
    return {};
}

} // namespace pelnar
