// Files that are not what a reader expects: a FIFO (no writer ever comes), a
// device that never ends, a folder, text saved as UTF-16. Every reader of a
// user-named file refuses the special ones at once with a message and reads
// UTF-16 with a byte-order mark as text.
#include "platform/mail/IncomingSession.h"
#include "platform/mail/localinbox.h"
#include "platform/mail/sender.h"
#include "platform/textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace pelnar;

class HostileFilesTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase();
    void specialFilesRefused_data();
    void specialFilesRefused();
    void utf16Text_data();
    void utf16Text();
    void mboxSeparators_data();
    void mboxSeparators();
    void maildirFileGoneSinceTheListing();

  private:
    QTemporaryDir dir_;
    QString fifo_;
};

void HostileFilesTest::initTestCase() {
    QVERIFY(dir_.isValid());
    fifo_ = dir_.filePath(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo_).constData(), 0600), 0);
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), dir_.filePath(QStringLiteral("zero-link"))));
}

void HostileFilesTest::specialFilesRefused_data() {
    QTest::addColumn<QString>("reader");
    QTest::addColumn<QString>("path");
    const QStringList paths = {fifo_, QStringLiteral("/dev/zero"), dir_.filePath(QStringLiteral("zero-link")),
                               dir_.path()};
    const QStringList names = {QStringLiteral("FIFO"), QStringLiteral("/dev/zero"),
                               QStringLiteral("link to /dev/zero"), QStringLiteral("folder")};
    for (const char* reader : {"text file", "attachment", "mbox"})
        for (qsizetype i = 0; i < paths.size(); ++i)
            QTest::addRow("%s: %s", reader, qPrintable(names[i])) << QString::fromLatin1(reader) << paths[i];
}

// Each would block or read forever; the test's timeout is what a failure looks like.
void HostileFilesTest::specialFilesRefused() {
    QFETCH(QString, reader);
    QFETCH(QString, path);
    QString message;
    if (reader == u"text file") {
        const Result<QString> text = platform::readText(path);
        QVERIFY(!text);
        message = text.error().message();
    } else if (reader == u"attachment") {
        mail::Profile profile;
        profile.from = QStringLiteral("me@example.org");
        mail::OutgoingMessage m;
        m.recipients.append({mail::RecipientType::To, QStringLiteral("you@example.org")});
        m.attachmentPath = path;
        const Result<QByteArray> composed = mail::composeMessage(profile, m);
        QVERIFY(!composed);
        message = composed.error().message();
        QVERIFY2(message.contains(QStringLiteral("Nothing was sent")), qPrintable(message));
    } else {
        const std::unique_ptr<mail::IncomingSession> inbox = mail::openMbox(path);
        const Status listed = inbox->list();
        QVERIFY(!listed);
        message = listed.error().message();
    }
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("not a regular file")) ||
                 message.contains(QStringLiteral("folder")),
             qPrintable(message));
}

void HostileFilesTest::utf16Text_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString sample =
        QStringLiteral("ann@example.org, J\u00FCrgen <j@example.org>\r\n\u20AC \U0001F600\r\n");
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (QChar c : sample) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
        be += char(c.unicode() >> 8);
        be += char(c.unicode() & 0xFF);
    }
    QTest::newRow("UTF-16 LE") << le << sample;
    QTest::newRow("UTF-16 BE") << be << sample;
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + sample.toUtf8() << sample;
    QTest::newRow("UTF-16 LE, only the mark") << QByteArray("\xFF\xFE") << QString();
}

void HostileFilesTest::utf16Text() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    const QString path = dir_.filePath(QStringLiteral("text.txt"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    const Result<QString> read = platform::readText(path);
    QVERIFY2(read, qPrintable(read ? QString() : read.error().message()));
    QCOMPARE(*read, text);
}

void HostileFilesTest::mboxSeparators_data() {
    QTest::addColumn<QByteArray>("mbox");
    QTest::addColumn<QStringList>("subjects");
    const QByteArray first =
        "From ann@example.org Mon Dec 14 10:00:00 2026\nFrom: ann@example.org\nSubject: one\n\n";
    const QByteArray second =
        "From bob@example.org Tue Dec 15 11:30:00 2026\nFrom: bob@example.org\nSubject: two\n\nHi\n";
    QTest::newRow("body line after a blank line")
        << first + "Hello.\n\nFrom here on, all is new.\n\n" + second
        << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    QTest::newRow("sender without a date") << first + "\nFrom ann@example.org\n\n" + second
                                           << QStringList{QStringLiteral("one"), QStringLiteral("two")};
    QTest::newRow("date with a zone and two blanks")
        << first + "\n" + "From c@example.org  Wed Dec 16 09:05:01 +0100 2026\nSubject: three\n\n"
        << QStringList{QStringLiteral("one"), QStringLiteral("three")};
    QTest::newRow("date without seconds")
        << first + "\nFrom c@example.org Wed Dec 16 09:05 2026\nSubject: three\n\n"
        << QStringList{QStringLiteral("one"), QStringLiteral("three")};
    QTest::newRow("CRLF lines") << QByteArray(first).replace("\n", "\r\n") + "\r\nFrom the start\r\n\r\n" +
                                       QByteArray(second).replace("\n", "\r\n")
                                << QStringList{QStringLiteral("one"), QStringLiteral("two")};
}

void HostileFilesTest::mboxSeparators() {
    QFETCH(QByteArray, mbox);
    QFETCH(QStringList, subjects);
    const QString path = dir_.filePath(QStringLiteral("Inbox.mbox"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(mbox);
    f.close();
    const std::unique_ptr<mail::IncomingSession> inbox = mail::openMbox(path);
    QVERIFY(inbox->list());
    QStringList got;
    for (qint64 i = 0; i < inbox->count(); ++i) {
        const Result<mail::MessageFields> m = inbox->message(i);
        QVERIFY(m);
        got << m->subject;
    }
    QCOMPARE(got, subjects);
}

// A message moved by another program (new/ to cur/) is still read; one that is
// gone for good is an unreadable message, not an empty one.
void HostileFilesTest::maildirFileGoneSinceTheListing() {
    QTemporaryDir maildir;
    for (const char* sub : {"new", "cur", "tmp"})
        QVERIFY(QDir(maildir.path()).mkdir(QLatin1String(sub)));
    auto write = [&](const QString& name, const QByteArray& subject) {
        QFile f(maildir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("From: ann@example.org\r\nSubject: " + subject + "\r\n\r\nHi\r\n");
    };
    write(QStringLiteral("new/1000.a.host"), "moved");
    write(QStringLiteral("new/1001.b.host"), "deleted");
    const std::unique_ptr<mail::IncomingSession> inbox = mail::openMaildir(maildir.path());
    QVERIFY(inbox->list());
    QCOMPARE(inbox->count(), 2);
    QVERIFY(QFile::rename(maildir.filePath(QStringLiteral("new/1000.a.host")),
                          maildir.filePath(QStringLiteral("cur/1000.a.host:2,S"))));
    QVERIFY(QFile::remove(maildir.filePath(QStringLiteral("new/1001.b.host"))));
    const Result<mail::MessageFields> moved = inbox->message(0);
    QVERIFY(moved);
    QCOMPARE(moved->subject, QStringLiteral("moved"));
    const Result<mail::MessageFields> deleted = inbox->message(1);
    QVERIFY(!deleted);
    QCOMPARE(deleted.error().what, mail::kUnreadableMessage);
}

QTEST_GUILESS_MAIN(HostileFilesTest)
#include "test_hostile_files.moc"
