#include "app/connectiontest.h"

#include "platform/mail/MailSystem.h"
#include "platform/mail/MailUrl.h"

#include <QTemporaryDir>

namespace pelnar::app {

namespace {

[[nodiscard]] Result<qint64> countInbox(mail::MailSystem& session) {
    session.setSessionId(session.sessionId());
    Status fetched = session.fetch();
    const qint64 count = session.count();
    if (!fetched)
        return tl::unexpected(fetched.error());
    return count;
}

} // namespace

ConnectionOutcome testConnection(const mail::Profile& account, mail::LogonPrompt* prompt,
                                 int timeoutSeconds) {
    // The account lives only in a scratch profiles file for the test.
    QTemporaryDir scratch;
    if (!scratch.isValid()) {
        const Error e{QStringLiteral("test connection"), scratch.errorString(),
                      QStringLiteral("Pelnar could not make a temporary folder for the test.")};
        return {tl::unexpected(e), {}};
    }
    mail::Profile only = account;
    only.isDefault = true;
    if (Status saved = mail::Profiles(scratch.path()).save(only); !saved)
        return {tl::unexpected(saved.error()), {}};

    mail::MailSystem session(scratch.path(), prompt);
    session.setTimeoutSeconds(timeoutSeconds);
    session.setUserName(only.name);
    if (Status signedOn = session.signOn(); !signedOn)
        return {tl::unexpected(signedOn.error()), {}};
    ConnectionOutcome outcome{countInbox(session), {}};
    if (!only.outgoing.trimmed().isEmpty())
        outcome.outgoing = session.checkOutgoing();
    session.signOff();
    return outcome;
}

QString connectionReport(const mail::Profile& account, const ConnectionOutcome& outcome) {
    const QString incoming = mail::withoutUserInformation(account.incoming);
    QString report =
        outcome.incoming
            ? QStringLiteral("Pelnar signed on to %1, found %2 message(s) in the Inbox and signed off again.")
                  .arg(incoming)
                  .arg(*outcome.incoming)
            : QStringLiteral("Pelnar could not sign on to %1.\n\n%2")
                  .arg(incoming, outcome.incoming.error().message());
    const QString outgoing = mail::withoutUserInformation(account.outgoing.trimmed());
    if (outgoing.isEmpty() || outgoing.startsWith(QStringLiteral("sendmail:"), Qt::CaseInsensitive) ||
        !outcome.incoming)
        return report;
    if (outcome.outgoing)
        return report + QStringLiteral("\n\nPelnar signed on to the outgoing server %1.").arg(outgoing);
    return report + QStringLiteral("\n\nPelnar could not sign on to the outgoing server %1.\n\n%2")
                        .arg(outgoing, outcome.outgoing.error().message());
}

} // namespace pelnar::app
