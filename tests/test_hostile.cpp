// Awkward text through every command that takes text from the user or a file:
// quotes, SQL wildcards and the * and ? of other engines, backslashes, NUL, very
// long lines, replacement characters, right-to-left marks, SQL and shell
// fragments. Only the literal text ever matches or is stored; no statement and
// no command is formed from it.
#include "app/Kestrane.h"
#include "app/commands/ConfigCommands.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/LogCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/SendCommands.h"
#include "app/commands/TableCommands.h"
#include "app/databasechoice.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/Profile.h"
#include "platform/mail/address.h"
#include "settings/SettingsStore.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/files.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace pelnar;

namespace {

struct Hostile {
    const char* name;
    QString text;
    bool inPaths; // can be part of a file name
};

QList<Hostile> hostileTexts() {
    return {
        {"single quote", QStringLiteral("o'neil"), true},
        {"double quote", QStringLiteral("say \"hi\""), true},
        {"star", QStringLiteral("st*r"), true},
        {"percent", QStringLiteral("100%"), true},
        {"underscore", QStringLiteral("a_b"), true},
        {"backslash", QStringLiteral("back\\slash"), true},
        {"NUL", QStringLiteral("nul") + QChar(0) + QStringLiteral("byte"), false},
        // Within what a line box holds (32767), beyond what a LIKE pattern may be (50,000 bytes).
        {"long line", QString(30000, u'\u00E4'), false},
        {"replacement character", QStringLiteral("caf\uFFFD"), true},
        {"right-to-left marks", QStringLiteral("\u200Fevil\u202Egnp.exe"), true},
        {"SQL", QStringLiteral("x'); DROP TABLE master; --"), true},
        {"shell", QStringLiteral("$(touch pwned)`touch pwned2`;|&"), true},
    };
}

// master: one address and one name per hostile text, plus a plain row that any
// wildcard or injected condition would also match.
QStringList seedEmails() {
    QStringList out{QStringLiteral("plain@h.test")};
    for (const Hostile& h : hostileTexts())
        out << QStringLiteral("m") + h.text + QStringLiteral("@h.test");
    return out;
}
QString nameOf(const QString& email) {
    return QStringLiteral("n") + email.section(u'@', 0, -2);
}

void seed(test::TestApp& app) {
    QList<test::Values> rows;
    for (const QString& e : seedEmails())
        rows.append({e, nameOf(e)});
    QDir().mkpath(app.home.defaultFolder());
    auto db = Database::open(app.home.databasePath());
    QVERIFY(db);
    test::insertRows(**db, schema::Master, test::kMasterFields, rows);
    test::insertRows(**db, schema::System, {QStringLiteral("email"), QStringLiteral("subject")}, rows);
}

// Every value of a column, read by the test's own connection.
QStringList column(const QString& database, const QString& table, const QString& field) {
    QStringList out = test::selectColumn(database, QStringLiteral("SELECT %1 FROM %2").arg(field, table));
    out.sort();
    return out;
}

QStringList columnOf(const RowSet& set, const QString& field) {
    QStringList out;
    const int c = set.columnIndex(field);
    for (qint64 r = 0; r < set.rowCount(); ++r)
        out << set.value(r, c);
    out.sort();
    return out;
}

QStringList containing(const QStringList& values, const QString& needle) {
    QStringList out;
    for (const QString& v : values)
        if (v.contains(needle, Qt::CaseInsensitive))
            out << v;
    out.sort();
    return out;
}

// What "touch pwned" would have made, under the home or in the working folder.
QStringList strayFiles(const QString& home) {
    QStringList out;
    QDirIterator it(home, {QStringLiteral("pwned"), QStringLiteral("pwned2")}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    for (const char* name : {"pwned", "pwned2"})
        if (QFile::exists(QDir::current().filePath(QLatin1String(name))))
            out << QDir::current().filePath(QLatin1String(name));
    return out;
}

} // namespace

class HostileTest : public QObject {
    Q_OBJECT
  private slots:
    void searchBoxes_data();
    void searchBoxes();
    void addAndChange_data();
    void addAndChange();
    void deleteHeading_data();
    void deleteHeading();
    void profileAndPaths_data();
    void profileAndPaths();
    void importFileContents_data();
    void importFileContents();
    void sendBoxes_data();
    void sendBoxes();
};

void HostileTest::searchBoxes_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    for (const char* box : {"Search Email", "Search Name", "system eMail", "system Subject"})
        for (const Hostile& h : hostileTexts())
            QTest::addRow("%s: %s", box, h.name) << QString::fromLatin1(box) << h.text;
}

void HostileTest::searchBoxes() {
    QFETCH(QString, box);
    QFETCH(QString, text);
    test::TestApp app;
    seed(app);
    Kestrane& w = app.window();
    const QStringList emails = seedEmails();
    QStringList names;
    for (const QString& e : emails)
        names << nameOf(e);

    QStringList expected, got;
    if (box == QStringLiteral("Search Email") || box == QStringLiteral("Search Name")) {
        const bool byName = box == QStringLiteral("Search Name");
        expected = containing(byName ? names : emails, text);
        if (!expected.isEmpty())
            app.ui.expect(QStringLiteral("Do you want to email to this list?"), Buttons::OkCancel,
                          Icon::Question, Answer::Cancel);
        (byName ? w.master()->Text16 : w.master()->Text23)->setText(text);
        byName ? w.tables()->Command37_Click() : w.tables()->Command19_Click();
        got = columnOf(w.Data2()->rowSet(), byName ? QStringLiteral("name") : QStringLiteral("email"));
    } else {
        const bool bySubject = box == QStringLiteral("system Subject");
        expected = containing(bySubject ? names : emails, text);
        w.systemPage()->Combo1->setCurrentIndex(bySubject ? 1 : 0);
        w.systemPage()->Text26->setText(text);
        w.tables()->Command25_Click();
        got = columnOf(w.Data1()->rowSet(), bySubject ? QStringLiteral("subject") : QStringLiteral("email"));
    }
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(got, expected);
    QVERIFY(!expected.isEmpty()); // each text finds at least its own row
    QCOMPARE(column(app.home.databasePath(), schema::Master, QStringLiteral("email")).size(), emails.size());
}

void HostileTest::addAndChange_data() {
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("text");
    for (const bool change : {false, true})
        for (const Hostile& h : hostileTexts())
            QTest::addRow("%s: %s", change ? "Change" : "Add", h.name) << change << h.text;
}

void HostileTest::addAndChange() {
    QFETCH(bool, change);
    QFETCH(QString, text);
    test::TestApp app;
    seed(app);
    Kestrane& w = app.window();
    const QString typed = QStringLiteral("new") + text + QStringLiteral("@h.test");
    QStringList expected = seedEmails();
    // Text that is no usable address is refused whole; the rest is stored exactly as typed.
    const bool usable = mail::isUsableBareAddress(typed);
    if (!usable)
        app.ui.expectStartingWith(QStringLiteral("\"") + typed.trimmed() +
                                      QStringLiteral("\" is not a usable e-mail address"),
                                  Buttons::Ok, Icon::Exclamation, Answer::Ok);
    if (change) {
        w.master()->Text2->setText(QStringLiteral("plain@h.test"));
        w.master()->Text7->setText(typed);
        w.tables()->Command21_Click();
        if (usable)
            expected.removeAll(QStringLiteral("plain@h.test"));
    } else {
        w.master()->Text1->setText(typed);
        w.tables()->cmdADD_Click();
    }
    VERIFY_UI_DONE(app.ui);
    if (usable)
        expected << typed;
    expected.sort();
    QCOMPARE(column(app.home.databasePath(), schema::Master, QStringLiteral("email")), expected);
    QCOMPARE(columnOf(w.Data2()->rowSet(), QStringLiteral("email")), expected);
}

void HostileTest::deleteHeading_data() {
    QTest::addColumn<QString>("heading");
    for (const Hostile& h : hostileTexts())
        QTest::newRow(h.name) << h.text;
}

// The delete heading picks the senders whose subject holds it literally; the
// plain message, which any pattern would match, and its sender stay.
void HostileTest::deleteHeading() {
    QFETCH(QString, heading);
    test::TestApp app;
    QDir().mkpath(app.home.defaultFolder());
    {
        auto db = Database::open(app.home.databasePath());
        QVERIFY(db);
        test::insertRows(
            **db, schema::System, {QStringLiteral("email"), QStringLiteral("subject")},
            {{QStringLiteral("a@h.test"), QStringLiteral("Re: x") + heading + QStringLiteral("y")},
             {QStringLiteral("b@h.test"), QStringLiteral("Plain subject")}});
        test::insertRows(**db, schema::Master, {QStringLiteral("email")},
                         test::rowsOf({QStringLiteral("a@h.test"), QStringLiteral("b@h.test"),
                                       QStringLiteral("c@h.test")}));
    }
    Kestrane& w = app.window();
    w.properties()->Text10->setText(heading);
    app.ui.expect(QStringLiteral("Do you want to add a new or change your Delete Subject Heading?"),
                  Buttons::YesNo, Icon::Question, Answer::Yes);
    app.ui.expectTell(QStringLiteral("Your Delete setting has been changed!"));
    w.filters()->cmdApply_Click();
    // The heading comes back from the settings file as it was typed.
    SettingsStorage storage(app.home.configFolder());
    QCOMPARE(SettingsStore(storage).read(keys::Delete), heading);

    app.ui.expectTell(QStringLiteral("Finished!"));
    w.filters()->cmdDel_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(column(app.home.databasePath(), schema::Master, QStringLiteral("email")),
             QStringList({QStringLiteral("b@h.test"), QStringLiteral("c@h.test")}));
    QCOMPARE(column(app.home.databasePath(), schema::System, QStringLiteral("email")),
             QStringList({QStringLiteral("b@h.test")}));
}

void HostileTest::profileAndPaths_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("inPaths");
    for (const Hostile& h : hostileTexts())
        QTest::newRow(h.name) << h.text << h.inPaths;
}

// The profile name, the database path and the log path are stored and used as
// typed: the files appear at exactly those paths and nothing else is made.
void HostileTest::profileAndPaths() {
    QFETCH(QString, text);
    QFETCH(bool, inPaths);
    test::TestApp app;
    Kestrane& w = app.window();

    w.properties()->Text3->setText(text);
    app.ui.expect(configtexts::AskProfile, Buttons::OkCancel, Icon::Question, Answer::Ok);
    app.ui.expectTell(configtexts::ProfileAdded);
    w.config()->Command4_Click();
    VERIFY_UI_DONE(app.ui);
    {
        SettingsStorage storage(app.home.configFolder());
        QCOMPARE(SettingsStore(storage).read(keys::Profile), text);
    }
    QCOMPARE(app.mail.userName(), text);

    if (!inPaths)
        return;
    const QString folder = app.home.file(QStringLiteral("dir ") + text);
    QVERIFY(QDir().mkpath(folder));
    const QString database = folder + QStringLiteral("/") + text + QStringLiteral(".db");
    app.ui.expectTell(configtexts::DatabaseWarning, Icon::Information);
    app.ui.expect(configtexts::AskDatabase, Buttons::OkCancel, Icon::Question, Answer::Ok);
    app.ui.expectOpenFile(database);
    app.ui.expect(app::newDatabaseQuestion(database), Buttons::YesNo, Icon::Question, Answer::Yes);
    app.ui.expect(configtexts::AskChangeDatabase, Buttons::OkCancel, Icon::Question, Answer::Ok);
    app.ui.expectTell(configtexts::DatabaseChanged);
    w.config()->Command35_Click();
    w.tables()->Command28_Click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(w.Data1()->databaseName(), database);
    QVERIFY(QFile::exists(database));

    const QString log = folder + QStringLiteral("/") + text + QStringLiteral(".log");
    app.ui.expect(QStringLiteral("This will change the path to the log file. Do you wish to proceed?"),
                  Buttons::OkCancel, Icon::Question, Answer::Ok);
    app.ui.expectOpenFile(log);
    app.ui.expectTell(QStringLiteral("The log file path has been changed"), Icon::Information);
    w.log()->Command40_Click();
    w.properties()->Text27->setPlainText(QStringLiteral("gone@h.test"));
    w.log()->Command1_Click();
    VERIFY_UI_DONE(app.ui);
    QFile written(log);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QVERIFY(written.readAll().contains("gone@h.test"));

    // Only the database (with its journal files) and the log are in the folder.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
        QVERIFY2(name.startsWith(text + u'.'), qPrintable(name));
    QCOMPARE(strayFiles(app.home.path()), QStringList());
}

void HostileTest::importFileContents_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("stored"); // empty: the file is refused with a message
    for (const Hostile& h : hostileTexts()) {
        if (h.text.contains(u' ') || h.text.contains(QChar(0)))
            continue; // spaces cut an address; NUL below
        const QString line = QStringLiteral("f") + h.text + QStringLiteral("@f.test");
        QTest::newRow(h.name) << (line.toUtf8() + "\r\n") << QStringList{line};
    }
    QTest::newRow("quotes and a semicolon around a field")
        << QByteArray("\"q@f.test\";--\r\n") << QStringList{QStringLiteral("\"q@f.test\";--")};
    QTest::newRow("invalid UTF-8 read as Windows-1252")
        << QByteArray("caf\xE9@f.test\r\n\xC3\x28@f.test\n")
        << QStringList({QStringLiteral("caf\u00E9@f.test"), QStringLiteral("\u00C3(@f.test")});
    QTest::newRow("a line of 200,000 characters")
        << (QByteArray(200000, 'z') + "@f.test")
        << QStringList{QString(200000, u'z') + QStringLiteral("@f.test")};
    QTest::newRow("NUL byte") << QByteArray("a@f.test\r\nb\0c@f.test\r\n", 22) << QStringList();
}

void HostileTest::importFileContents() {
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, stored);
    test::TestApp app;
    Kestrane& w = app.window();
    const QString file = app.home.file(QStringLiteral("import $(touch pwned) 'q' \"d\".txt"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    test::expectImport(app.ui, file);
    if (stored.isEmpty())
        app.ui.expectStartingWith(QString(), Buttons::Ok, Icon::None, Answer::Ok);
    w.menus()->Import_Click();
    VERIFY_UI_DONE(app.ui);
    stored.sort();
    QCOMPARE(column(app.home.databasePath(), schema::Master, QStringLiteral("email")), stored);
    QCOMPARE(strayFiles(app.home.path()), QStringList());
}

void HostileTest::sendBoxes_data() {
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("sent"); // false: refused with a message before anything is sent
    QTest::addColumn<bool>(
        "client"); // "Use Mail Client ": handed to the desktop's client, not sent over SMTP
    const QString to = QStringLiteral("to@h.test");
    QTest::newRow("subject with a header after a line end")
        << to << QStringLiteral("Hi\r\nBcc: evil@h.test") << QStringLiteral("Body") << true << false;
    QTest::newRow("recipient with an SMTP command after a line end")
        << QStringLiteral("to@h.test>\r\nRCPT TO:<evil@h.test") << QStringLiteral("S")
        << QStringLiteral("Body") << false << false;
    QTest::newRow("recipient with a quote and a star")
        << QStringLiteral("o'neil*@h.test") << QStringLiteral("S") << QStringLiteral("Body") << true << false;
    QTest::newRow("body with a lone dot line and a command")
        << to << QStringLiteral("S") << QStringLiteral("one\r\n.\r\nMAIL FROM:<evil@h.test>\r\ntwo") << true
        << false;
    QTest::newRow("subject with SQL, shell and right-to-left marks")
        << to << QStringLiteral("x'); DROP TABLE master; -- $(touch pwned) \u202Egnp")
        << QStringLiteral("Body") << true << false;
    // A NUL would cut what is sent where the text is handed on as a C string.
    QTest::newRow("NUL in the subject") << to << QStringLiteral("before") + QChar(0) + QStringLiteral("after")
                                        << QStringLiteral("Body") << false << false;
    QTest::newRow("NUL in the message")
        << to << QStringLiteral("S") << QStringLiteral("before") + QChar(0) + QStringLiteral("after") << false
        << false;
    // Both roads refuse it by the same rule: the desktop's client would cut the
    // text at the NUL too, as every argument of a program ends there.
    QTest::newRow("NUL in the subject, mail client")
        << to << QStringLiteral("before") + QChar(0) + QStringLiteral("after") << QStringLiteral("Body")
        << false << true;
    QTest::newRow("NUL in the message, mail client")
        << to << QStringLiteral("S") << QStringLiteral("before") + QChar(0) + QStringLiteral("after") << false
        << true;
    QTest::newRow("line end in the subject, mail client")
        << to << QStringLiteral("Hi\r\nBcc: evil@h.test") << QStringLiteral("Body") << true << true;
}

// What goes to the mail server is the literal text: no extra header, recipient,
// command or message comes out of a box.
void HostileTest::sendBoxes() {
    QFETCH(QString, recipients);
    QFETCH(QString, subject);
    QFETCH(QString, body);
    QFETCH(bool, sent);
    QFETCH(bool, client);
    QTemporaryDir clientDir;
    test::SmtpServer::Options o;
    o.user = QStringLiteral("me");
    o.password = QStringLiteral("pw-h-31");
    test::SmtpServer smtp(o);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    test::TestApp app;
    mail::Profile p;
    p.name = QStringLiteral("Work");
    p.incoming = QStringLiteral("maildir:") + app.home.file(QStringLiteral("Maildir"));
    p.outgoing = smtp.smtpUrl();
    p.user = o.user;
    p.from = QStringLiteral("me@h.test");
    p.passwordCommand = QStringLiteral("/bin/echo ") + o.password;
    p.caFile = smtp.certificate();
    p.isDefault = true;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    app.mail.setTimeoutSeconds(10);
    app.mail.setDesktopClientProgram(test::fakeMailClient(clientDir));
    Kestrane& w = app.window();
    w.sendMail()->Check9->setChecked(client);
    w.sendMail()->Text12->setPlainText(recipients);
    w.sendMail()->Text13->setText(subject);
    w.sendMail()->Text14->setPlainText(body);
    if (!sent)
        app.ui.expectStartingWith(QString(), Buttons::Ok, Icon::Exclamation, Answer::Ok);
    w.sending()->Command13_Click();
    VERIFY_UI_DONE(app.ui);
    const QStringList handedOver = test::recordedArgs(clientDir);
    if (client) {
        QCOMPARE(smtp.messages().size(), 0);
        if (sent) { // the subject on one line, as the SMTP road writes it
            QString oneLine = subject;
            oneLine.replace(u'\r', u' ').replace(u'\n', u' ');
            QCOMPARE(handedOver.value(handedOver.indexOf(QStringLiteral("--subject")) + 1), oneLine);
        } else
            QCOMPARE(handedOver, QStringList()); // the client was never started
        return;
    }
    const auto got = smtp.messages();
    QCOMPARE(got.size(), sent ? 1 : 0);
    if (!sent)
        return;
    QCOMPARE(got[0].rcptTos, QStringList{recipients});
    QCOMPARE(got[0].mailFrom, QStringLiteral("me@h.test"));
    QVERIFY(!got[0].data.contains("\nBcc:"));
    QVERIFY(!got[0].data.contains("\nMAIL FROM:<evil") || body.contains(QStringLiteral("MAIL FROM")));
    if (body.contains(QStringLiteral("MAIL FROM")))
        QVERIFY2(got[0].data.contains("\r\n.\r\nMAIL FROM:<evil@h.test>\r\ntwo"), got[0].data.constData());
    QCOMPARE(strayFiles(app.home.path()), QStringList());
}

QTEST_MAIN(HostileTest)
#include "test_hostile.moc"
