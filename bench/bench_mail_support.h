#pragma once

// The mail benchmarks' set-up around the tests' Dovecot: a profile for the
// program and a configuration for mbsync reading the same Inbox.

#include "bench_support.h"
#include "platform/mail/Profile.h"
#include "support/DovecotServer.h"

#include <QFile>
#include <QString>

namespace pelnar::bench {

inline void writeProfile(const QString& configFolder, const test::DovecotServer& server,
                         const QString& scheme) {
    mail::Profile p;
    p.name = QStringLiteral("Bench");
    p.incoming = server.url(scheme);
    p.user = server.user();
    p.passwordCommand = QStringLiteral("echo ") + server.password();
    p.caFile = server.caFile();
    p.isDefault = true;
    bench::mustSucceed(mail::Profiles(configFolder).save(p), "save the profile");
}

inline QString writeMbsyncConfig(const QString& folder, const test::DovecotServer& server, bool implicitTls) {
    const QString path = folder + QStringLiteral("/mbsyncrc");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(
        QStringLiteral("FSync no\n"
                       "IMAPAccount bench\nHost localhost\nPort %1\nUser %2\nPass %3\nSSLType %4\n"
                       "CertificateFile %5\n\n"
                       "IMAPStore far\nAccount bench\n\n"
                       "MaildirStore near\nPath %6/near/\nInbox %6/near/INBOX\n\n"
                       "Channel inbox\nFar :far:INBOX\nNear :near:\nSync Pull\nCreate Near\nSyncState *\n")
            .arg(implicitTls ? server.imapsPort() : server.imapPort())
            .arg(server.user(), server.password(),
                 implicitTls ? QStringLiteral("IMAPS") : QStringLiteral("STARTTLS"), server.caFile(), folder)
            .toUtf8());
    return path;
}

} // namespace pelnar::bench
