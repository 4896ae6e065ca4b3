#include "platform/datetimetext.h"
#include "platform/mail/MailSystem.h"
#include "support/MailboxFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QTextStream>

using namespace pelnar;

class MailSourcesTest : public QObject {
    Q_OBJECT
private slots:
    void probe();
};

void MailSourcesTest::probe() {
    test::TestHome home;
    const auto msgs = test::testMessages();
    QVERIFY(test::writeMaildir(home.file(QStringLiteral("Maildir")), msgs));
    QVERIFY(test::writeMbox(home.file(QStringLiteral("inbox.mbox")), msgs));
    for (const QString& url : {QStringLiteral("maildir:") + home.file(QStringLiteral("Maildir")),
                               QStringLiteral("mbox:") + home.file(QStringLiteral("inbox.mbox"))}) {
        QFile ini(home.configFolder() + QStringLiteral("/profiles.ini"));
        QDir().mkpath(home.configFolder());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Local]\nincoming=" + url.toUtf8() + "\n");
        ini.close();
        mail::MailSystem ms(home.configFolder(), nullptr);
        auto s = ms.signOn();
        QVERIFY2(s, qPrintable(s ? QString() : s.error().message()));
        auto f = ms.fetch();
        QVERIFY2(f, qPrintable(f ? QString() : f.error().message()));
        QTextStream out(stdout);
        for (qint64 i = 0; i < ms.count(); ++i) {
            QVERIFY(ms.select(i));
            const auto& m = ms.fields();
            out << i << " | " << m.originatorAddress << " | " << m.subject << " | " << m.dateReceived << " | "
                << m.originatorName << " | " << QString(m.noteText).replace(QStringLiteral("\r\n"), QStringLiteral("\\r\\n")) << "\n";
        }
        out.flush();
        ms.signOff();
    }
}

QTEST_GUILESS_MAIN(MailSourcesTest)
#include "test_mail_sources.moc"
