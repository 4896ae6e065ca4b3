// Files that are not what a reader expects: a FIFO (no writer ever comes), a
// device that never ends, a folder, text saved as UTF-16. Every reader of a
// user-named file refuses the special ones at once with a message and reads
// UTF-16 with a byte-order mark as text.
#include "platform/mail/LocalInbox.h"
#include "platform/mail/Sender.h"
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
        const Result<QString> text = textfile::readText(path);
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
    QVERIFY2(message.contains(QStringLiteral("not a regular file")) || message.contains(QStringLiteral("folder")),
             qPrintable(message));
}

void HostileFilesTest::utf16Text_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    const QString sample = QStringLiteral("ann@example.org, J\u00FCrgen <j@example.org>\r\n\u20AC \U0001F600\r\n");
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
    const Result<QString> read = textfile::readText(path);
    QVERIFY2(read, qPrintable(read ? QString() : read.error().message()));
    QCOMPARE(*read, text);
}

QTEST_GUILESS_MAIN(HostileFilesTest)
#include "test_hostile_files.moc"
