#include "platform/mail/accountrules.h"

#include "platform/mail/MailUrl.h"
#include "platform/mail/address.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace pelnar::mail {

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

// The incoming and outgoing kinds, read by the very parser the mail layer
// uses, so that the dialog takes exactly what the mail layer can use.
bool isIncoming(const QString& text) {
    const MailUrl url = parseMailUrl(text);
    return url.isImap() || url.isPop3() || url.scheme == MailUrl::Scheme::Maildir ||
           url.scheme == MailUrl::Scheme::Mbox;
}

bool isOutgoing(const QString& text) {
    const MailUrl::Scheme scheme = parseMailUrl(text).scheme;
    return scheme == MailUrl::Scheme::Smtp || scheme == MailUrl::Scheme::Smtps ||
           scheme == MailUrl::Scheme::Sendmail;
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
        return QStringLiteral("The %1 command's program %2 was not found or cannot be run.")
            .arg(kind, program);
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
        if (!QUrl(address.trimmed()).password().isEmpty())
            return QStringLiteral(
                "Do not write the password into the address; give a password command instead.");

    if (account.incoming.trimmed().isEmpty())
        return QStringLiteral("Give the address of the incoming mail: %1.").arg(kIncomingForms);
    if (!isIncoming(account.incoming))
        return QStringLiteral("%1 is not an incoming mail address Pelnar can read. Use %2.")
            .arg(withoutUserInformation(account.incoming), kIncomingForms);

    if (!account.outgoing.trimmed().isEmpty()) {
        if (!isOutgoing(account.outgoing))
            return QStringLiteral("%1 is not an outgoing mail address Pelnar can send through. Use %2.")
                .arg(withoutUserInformation(account.outgoing), kOutgoingForms);
        if (!usableAddress(account.from))
            return QStringLiteral("Give the From address the mail is sent with, such as you@example.org.");
    } else if (!account.from.isEmpty() && !usableAddress(account.from)) {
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

} // namespace pelnar::mail
