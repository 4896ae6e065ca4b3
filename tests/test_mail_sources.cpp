// The five fields of every test message, read from each kind of Inbox: a Maildir
// and an mbox file directly, and the same Maildir through Dovecot over IMAP and
// POP3 (with STARTTLS and with implicit TLS). Every source must give the same values.
#include "platform/datetimetext.h"
#include "platform/mail/MailSystem.h"
#include "support/DovecotServer.h"
#include "support/TestHome.h"
#include "support/mailboxfiles.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace pelnar;
using mail::MessageFields;

namespace {

QString at(const char* iso) {
    return platform::formatDateTime(QDateTime::fromString(QLatin1String(iso), Qt::ISODate).toLocalTime());
}

struct Expected {
    const char* file;
    const char* address;
    const char* subject;
    const char* received; // ISO 8601 with offset
    const char* name;
    const char* note;
};

// What a mail client shows for each file of tests/data/mail.
const Expected kExpected[] = {
    {"01-plain.eml", "alice@example.org", "Plain hello", "2026-12-15T09:10:11+00:00", "Alice Example",
     "  Two leading blanks.\r\nFrom the start, this line looks like an mbox separator.\r\n>From quoted "
     "already.\r\n"
     ".A line that starts with a dot.\r\n"
     "Last line.\r\n"},
    {"02-quoted-printable.eml", "bernard@example.fr", "Café crème", "2026-12-15T10:00:00+01:00",
     "Bernard Dupont", "Un café coûte 2 €, une ligne très longue qui est coupée en deux.\r\nFin.\r\n"},
    {"03-base64-utf8.eml", "claudia@example.de", "Grüße", "2026-12-16T08:00:05+00:00", "Claudia Schmidt",
     "Grüße aus Köln.\r\nZweite Zeile: ÄÖÜ ß\r\n"},
    {"04-windows-1252.eml", "renee@example.com", "Prix € et café", "2026-12-16T12:30:00+00:00",
     "Renée Lefèvre", "Le prix est de 5 € pour un café “spécial”.\r\n"},
    {"05-alternative.eml", "dana@example.com", "Alternative parts", "2026-12-17T14:00:00+00:00", "Dana Lee",
     "Plain version.\r\nSecond line.\r\n"},
    {"06-mixed-attachment.eml", "evan@example.com", "Report attached", "2026-12-17T15:45:30-05:00",
     "Evan Brooks", "Please find the report attached.\r\nFish & chips <3\r\nEvan\r\n"},
    {"07-rfc2047-name.eml", "jose@xn--bcher-kva.example", "Ünïcödé subject", "2026-12-18T07:15:00+00:00",
     "José Müller", "Hola, ¿qué tal?\r\n"},
    {"08-delivery-report.eml", "MAILER-DAEMON@mx.example.net", "Undelivered Mail Returned to Sender",
     "2026-12-18T08:00:00+00:00", "Mail Delivery System",
     "This is the mail system at host mx.example.net.\r\n\r\n<nobody@invalid.example>: host invalid.example "
     "said: 550 "
     "5.1.1 User unknown\r\n"},
    {"09-no-from.eml", "bob@example.net", "No From header", "2026-12-18T09:30:00+00:00", "Bob Sender",
     "Sent without a From header.\r\n"},
    // The parser finds no part under the declared boundary: the header fields still come through.
    {"10-malformed-boundary.eml", "frank@example.com", "Broken boundary", "2026-12-18T10:00:00+00:00",
     "frank@example.com", ""},
};

} // namespace

class MailSourcesTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void fields_data();
    void fields();
    void selectInAnyOrder_data();
    void selectInAnyOrder();
    void unseenStaysUnseen_data();
    void unseenStaysUnseen();
    void keysAreStableAndKeepNarrows_data();
    void keysAreStableAndKeepNarrows();
    void cleanupTestCase();

  private:
    QList<MessageFields> readAll(const QString& incoming, QString* error);
    void useProfile(const QString& incoming);

    std::unique_ptr<test::TestHome> home_;
    std::unique_ptr<test::DovecotServer> dovecot_;
    QList<test::TestMessage> messages_;
    QMap<QString, QList<MessageFields>> bySource_;
    QMap<QString, QString> errors_;
};

void MailSourcesTest::initTestCase() {
    home_ = std::make_unique<test::TestHome>();
    messages_ = test::testMessages();
    QCOMPARE(qsizetype(std::size(kExpected)), messages_.size());
    dovecot_ = std::make_unique<test::DovecotServer>();
    QVERIFY2(dovecot_->start(), qPrintable(dovecot_->error()));
    QVERIFY(dovecot_->fill(messages_));
    QVERIFY(test::writeMaildir(home_->file(QStringLiteral("Maildir")), messages_));
    QVERIFY(test::writeMbox(home_->file(QStringLiteral("inbox.mbox")), messages_));
}

void MailSourcesTest::cleanupTestCase() {
    dovecot_.reset();
    home_.reset();
}

void MailSourcesTest::useProfile(const QString& incoming) {
    mail::Profiles profiles(home_->configFolder());
    mail::Profile p;
    p.name = QStringLiteral("Test");
    p.incoming = incoming;
    p.user = dovecot_->user();
    p.passwordCommand = QStringLiteral("echo ") + dovecot_->password();
    p.caFile = dovecot_->caFile();
    p.isDefault = true;
    QVERIFY(profiles.save(p));
}

QList<MessageFields> MailSourcesTest::readAll(const QString& incoming, QString* error) {
    useProfile(incoming);
    mail::MailSystem mail(home_->configFolder(), nullptr);
    QList<MessageFields> out;
    auto fail = [&](const Error& e) {
        *error = e.message();
        return out;
    };
    if (auto s = mail.signOn(); !s)
        return fail(s.error());
    mail.setSessionId(mail.sessionId());
    if (auto s = mail.fetch(); !s)
        return fail(s.error());
    for (qint64 i = 0; i < mail.count(); ++i) {
        if (auto s = mail.select(i); !s)
            return fail(s.error());
        out.append(mail.fields());
    }
    mail.signOff();
    return out;
}

void MailSourcesTest::fields_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("index");
    const QStringList sources = {QStringLiteral("maildir"), QStringLiteral("mbox"), QStringLiteral("imap"),
                                 QStringLiteral("imaps"),   QStringLiteral("pop3"), QStringLiteral("pop3s")};
    for (const QString& source : sources)
        for (int i = 0; i < int(std::size(kExpected)); ++i)
            QTest::addRow("%s %s", qPrintable(source), kExpected[i].file) << source << i;
}

void MailSourcesTest::fields() {
    QFETCH(QString, source);
    QFETCH(int, index);
    if (!bySource_.contains(source)) {
        QString url;
        if (source == u"maildir")
            url = QStringLiteral("maildir:") + home_->file(QStringLiteral("Maildir"));
        else if (source == u"mbox")
            url = QStringLiteral("mbox:") + home_->file(QStringLiteral("inbox.mbox"));
        else
            url = dovecot_->url(source);
        QString error;
        bySource_[source] = readAll(url, &error);
        errors_[source] = error;
    }
    QVERIFY2(errors_[source].isEmpty(), qPrintable(errors_[source]));
    const QList<MessageFields>& got = bySource_[source];
    QCOMPARE(got.size(), qsizetype(std::size(kExpected)));
    const Expected& e = kExpected[index];
    const MessageFields& f = got[index];
    QCOMPARE(f.originatorAddress, QString::fromUtf8(e.address));
    QCOMPARE(f.subject, QString::fromUtf8(e.subject));
    QCOMPARE(f.dateReceived, at(e.received));
    QCOMPARE(f.originatorName, QString::fromUtf8(e.name));
    QCOMPARE(f.noteText, QString::fromUtf8(e.note));
}

void MailSourcesTest::selectInAnyOrder_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("imaps") << QStringLiteral("imaps");
    QTest::newRow("pop3s") << QStringLiteral("pop3s");
}

// Selecting again, going back or jumping ahead still gives the message asked for.
void MailSourcesTest::selectInAnyOrder() {
    QFETCH(QString, scheme);
    QVERIFY(dovecot_->fill(messages_));
    useProfile(dovecot_->url(scheme));
    mail::MailSystem mail(home_->configFolder(), nullptr);
    QVERIFY(mail.signOn());
    QVERIFY(mail.fetch());
    for (int index : {3, 3, 0, 9, 5, 6, 1}) {
        QVERIFY(mail.select(index));
        QCOMPARE(mail.fields().subject, QString::fromUtf8(kExpected[index].subject));
    }
    QVERIFY(!mail.select(10));
    QVERIFY(!mail.select(-2));
    mail.signOff();
    QVERIFY(!mail.select(0));
}

void MailSourcesTest::keysAreStableAndKeepNarrows_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("form"); // what every key looks like
    QTest::newRow("maildir") << "maildir"
                             << "^\\d+\\.M\\d+P1\\.pelnar-test$";
    QTest::newRow("mbox") << "mbox"
                          << "^[0-9a-f]{40}$";
    QTest::newRow("imap") << "imap"
                          << "^[1-9]\\d*:[1-9]\\d*$";
    QTest::newRow("pop3s") << "pop3s"
                           << "^\\S+$";
}

// Each listed message has a key of its own, the same in the next session;
// keep() narrows the fetched set to the indexes given, in order.
void MailSourcesTest::keysAreStableAndKeepNarrows() {
    QFETCH(QString, source);
    QFETCH(QString, form);
    QVERIFY(dovecot_->fill(messages_));
    QString url = source == u"maildir" ? QStringLiteral("maildir:") + home_->file(QStringLiteral("Maildir"))
                  : source == u"mbox"  ? QStringLiteral("mbox:") + home_->file(QStringLiteral("inbox.mbox"))
                                       : dovecot_->url(source);
    useProfile(url);
    auto keys = [&](mail::MailSystem& mail) {
        QStringList out;
        for (qint64 i = 0; i < mail.count(); ++i)
            out << mail.key(i);
        return out;
    };
    QStringList first;
    {
        mail::MailSystem mail(home_->configFolder(), nullptr);
        QVERIFY(mail.signOn());
        QVERIFY(mail.fetch());
        first = keys(mail);
        mail.signOff();
    }
    QCOMPARE(first.size(), qsizetype(std::size(kExpected)));
    QCOMPARE(QSet<QString>(first.begin(), first.end()).size(), first.size());
    const QRegularExpression re(form);
    for (const QString& key : first)
        QVERIFY2(re.match(key).hasMatch(), qPrintable(key));

    mail::MailSystem mail(home_->configFolder(), nullptr);
    QVERIFY(mail.signOn());
    QVERIFY(mail.fetch());
    QCOMPARE(keys(mail), first);
    mail.keep({1, 4, 7});
    QCOMPARE(mail.count(), qint64(3));
    const int kept[] = {1, 4, 7};
    for (int i = 0; i < 3; ++i) {
        QVERIFY(mail.select(i));
        QCOMPARE(mail.fields().subject, QString::fromUtf8(kExpected[kept[i]].subject));
    }
    QVERIFY(!mail.select(3));
    mail.signOff();
}

void MailSourcesTest::unseenStaysUnseen_data() {
    QTest::addColumn<QString>("scheme");
    QTest::newRow("imap") << QStringLiteral("imap");
    QTest::newRow("imaps") << QStringLiteral("imaps");
    QTest::newRow("pop3") << QStringLiteral("pop3");
}

// Reading the Inbox leaves every flag as it was: unseen messages stay unseen, seen ones seen.
void MailSourcesTest::unseenStaysUnseen() {
    QFETCH(QString, scheme);
    const QList<int> seen = {1, 4, 5, 9};
    QVERIFY(dovecot_->fill(messages_, seen));
    QList<bool> before;
    for (int i = 0; i < messages_.size(); ++i)
        before.append(seen.contains(i));
    QString error;
    const QList<MessageFields> got = readAll(dovecot_->url(scheme), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(got.size(), messages_.size());
    QCOMPARE(dovecot_->seenFlags(), before);
    // POP3 never deletes: the files are all still there.
    QCOMPARE(dovecot_->seenFlags().size(), messages_.size());
}

QTEST_GUILESS_MAIN(MailSourcesTest)
#include "test_mail_sources.moc"
