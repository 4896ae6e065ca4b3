#include "app/ConnectionTest.h"

#include "platform/mail/MailSystem.h"
#include "platform/mail/MailUrl.h"

#include <QTemporaryDir>

namespace pelnar {

Result<qint64> testConnection(const mail::Profile& account, mail::LogonPrompt* prompt, int timeoutSeconds) {
    // The account lives only in a scratch profiles file for the test.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(QStringLiteral("test connection"), scratch.errorString(),
                    QStringLiteral("Pelnar could not make a temporary folder for the test."));
    mail::Profile only = account;
    only.isDefault = true;
    if (Status saved = mail::Profiles(scratch.path()).save(only); !saved)
        return tl::unexpected(saved.error());

    mail::MailSystem session(scratch.path(), prompt);
    session.setTimeoutSeconds(timeoutSeconds);
    session.setUserName(only.name);
    Status signedOn = session.signOn();
    if (!signedOn)
        return tl::unexpected(signedOn.error());
    session.setSessionId(session.sessionId());
    Status fetched = session.fetch();
    const qint64 count = session.count();
    session.signOff();
    if (!fetched)
        return tl::unexpected(fetched.error());
    return count;
}

QString connectionReport(const mail::Profile& account, const Result<qint64>& outcome) {
    if (outcome)
        return QStringLiteral(
                   "Pelnar signed on to %1, found %2 message(s) in the Inbox and signed off again.")
            .arg(mail::withoutUserInformation(account.incoming))
            .arg(*outcome);
    return QStringLiteral("Pelnar could not sign on to %1.\n\n%2")
        .arg(mail::withoutUserInformation(account.incoming), outcome.error().message());
}

} // namespace pelnar
