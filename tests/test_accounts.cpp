#include "app/AccountsDialog.h"
#include "app/Kestrane.h"
#include "app/appicon.h"
#include "app/commands/AccountCommands.h"
#include "app/pages/AboutPage.h"
#include "app/pages/PropertiesPage.h"
#include "platform/mail/accountrules.h"
#include "support/DovecotServer.h"
#include "support/SmtpServer.h"
#include "support/TestApp.h"
#include "support/files.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace pelnar;

namespace {

void fill(AccountsDialog& d, const QString& name, const QString& incoming, const QString& outgoing = {},
          const QString& from = {}, const QString& passwordCommand = {}) {
    d.accountName->setText(name);
    d.incoming->setText(incoming);
    d.outgoing->setText(outgoing);
    d.from->setText(from);
    d.passwordCommand->setText(passwordCommand);
}

void selectAccount(AccountsDialog& d, const QString& name) {
    for (int i = 0; i < d.accountList->count(); ++i)
        if (d.accountList->item(i)->text().startsWith(name))
            d.accountList->setCurrentRow(i);
}

bool writeMessage(const QString& path, const QString& subject) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("From: Ann <ann@example.org>\r\nTo: me@example.org\r\nSubject: " + subject.toUtf8() +
            "\r\nDate: Mon, 14 Dec 2026 09:00:00 +0000\r\nMessage-ID: <" + subject.toUtf8() +
            "@example.org>\r\n\r\nHello\r\n");
    return true;
}

} // namespace

class AccountsTest : public QObject {
    Q_OBJECT
  private slots:
    void rules_data();
    void rules();
    void addEditRenameRemove();
    void oauth2Rules_data();
    void oauth2Rules();
    void oauth2Account();
    void testConnection_data();
    void testConnection();
    void testConnectionSignsOnToTheOutgoingServer_data();
    void testConnectionSignsOnToTheOutgoingServer();
    void testConnectionToServer_data();
    void testConnectionToServer();
    void iconIsBuiltIn();
};

void AccountsTest::rules_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("originalName");
    QTest::addColumn<QString>("incoming");
    QTest::addColumn<QString>("outgoing");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("passwordCommand");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("problem"); // the start of the message; empty: none

    const QString imaps = QStringLiteral("imaps://mail.example.org");
    const QString smtp = QStringLiteral("smtp://mail.example.org:587");
    const QString me = QStringLiteral("me@example.org");
    const QString none;
    auto row = [](const char* tag) -> QTestData& { return QTest::newRow(tag); };
    row("server account") << "Mail" << none << imaps << smtp << me << none << none << none;
    row("maildir, reading only") << "Local" << none << "maildir:/home/me/Maildir" << none << none << none
                                 << none << none;
    row("mbox and sendmail") << "Box" << none << "mbox:/var/mail/me"
                             << "sendmail:/usr/sbin/sendmail" << me << none << none << none;
    row("pop3 with a port") << "Pop" << none << "pop3s://pop.example.org:995"
                            << "smtps://mail.example.org:465" << me << none << none << none;
    row("password command on the PATH")
        << "Cmd" << none << imaps << none << none << "cat /dev/null" << none << none;
    row("editing keeps its own name") << "Work"
                                      << "Work" << imaps << none << none << none << none << none;
    // The mail layer reads these; the dialog takes what the mail layer reads.
    row("maildir in the home folder")
        << "Local" << none << "maildir:~/Mail" << none << none << none << none << none;
    row("mbox in the home folder") << "Box" << none << "mbox:~/mbox"
                                   << "sendmail:/usr/sbin/sendmail" << me << none << none << none;
    row("blank before the address") << "Mail" << none << " " + imaps << " " + smtp << me << none << none
                                    << none;
    row("From with an A-label domain")
        << "Mail" << none << imaps << smtp << "me@xn--mnchen-3ya.example" << none << none << none;
    row("From with a Unicode domain")
        << "Mail" << none << imaps << smtp << "me@münchen.example" << none << none << none;
    row("From of two words") << "New" << none << imaps << smtp << "me and@example.org" << none << none
                             << "Give the From address";
    row("From with a quoted part") << "New" << none << imaps << smtp << "\"x;y\"@example.org" << none << none
                                   << "Give the From address";
    row("no name") << "" << none << imaps << none << none << none << none << "Give the account a name.";
    row("blank name") << "  " << none << imaps << none << none << none << none << "Give the account a name.";
    row("name taken") << "Work" << none << imaps << none << none << none << none
                      << "There is already an account named Work.";
    row("renamed onto another") << "Work"
                                << "Home" << imaps << none << none << none << none
                                << "There is already an account named Work.";
    row("two-line name") << "Wo\nrk" << none << imaps << none << none << none << none
                         << "An account name is one line";
    row("no incoming") << "New" << none << "" << none << none << none << none
                       << "Give the address of the incoming mail";
    row("web address") << "New" << none << "https://mail.example.org" << none << none << none << none
                       << "https://mail.example.org is not an incoming mail address";
    row("imap without host") << "New" << none << "imap://" << none << none << none << none
                             << "imap:// is not an incoming mail address";
    row("relative maildir") << "New" << none << "maildir:Mail" << none << none << none << none
                            << "maildir:Mail is not an incoming mail address";
    row("password in incoming") << "New" << none << "imaps://me:secret@mail.example.org" << none << none
                                << none << none << "Do not write the password into the address";
    row("password in outgoing") << "New" << none << imaps << "smtp://me:secret@mail.example.org:587" << me
                                << none << none << "Do not write the password into the address";
    row("unknown outgoing") << "New" << none << imaps << "ftp://mail.example.org" << me << none << none
                            << "ftp://mail.example.org is not an outgoing mail address";
    row("sending without From") << "New" << none << imaps << smtp << none << none << none
                                << "Give the From address";
    row("From without domain") << "New" << none << imaps << smtp << "me@" << none << none
                               << "Give the From address";
    row("bad From, reading only") << "New" << none << imaps << none << "me" << none << none
                                  << "me is not a mail address";
    row("password program missing") << "New" << none << imaps << none << none << "/nonexistent/pw --show"
                                    << none << "The password command's program /nonexistent/pw was not found";
    row("password program not on the PATH")
        << "New" << none << imaps << none << none << "no-such-program-here" << none
        << "The password command's program no-such-program-here was not found";
    row("certificate file missing") << "New" << none << imaps << none << none << none << "/nonexistent/ca.pem"
                                    << "The certificate file /nonexistent/ca.pem cannot be read.";
}

void AccountsTest::rules() {
    QFETCH(QString, name);
    QFETCH(QString, originalName);
    QFETCH(QString, incoming);
    QFETCH(QString, outgoing);
    QFETCH(QString, from);
    QFETCH(QString, passwordCommand);
    QFETCH(QString, caFile);
    QFETCH(QString, problem);
    mail::Profile account;
    account.name = name;
    account.incoming = incoming;
    account.outgoing = outgoing;
    account.from = from;
    account.passwordCommand = passwordCommand;
    account.caFile = caFile;
    mail::Profile work;
    work.name = QStringLiteral("Work");
    mail::Profile home;
    home.name = QStringLiteral("Home");
    const QString found = mail::accountProblem(account, {work, home}, originalName);
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.startsWith(problem), qPrintable(found));
}

void AccountsTest::addEditRenameRemove() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.properties()->cmdAccounts->click();
    AccountsDialog* d = w.accounts()->dialog();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->accountList->count(), 0);
    QVERIFY(d->isDefault->isChecked()); // the first account is the default
    mail::Profiles profiles(app.home.configFolder());

    fill(*d, QStringLiteral(" Work "), QStringLiteral("imaps://mail.example.org"),
         QStringLiteral("smtp://mail.example.org:587"), QStringLiteral("me@example.org"),
         QStringLiteral("cat /dev/null"));
    d->user->setText(QStringLiteral("me"));
    QTest::keyClick(d->user, Qt::Key_Return); // Enter saves
    std::optional<mail::Profile> work = profiles.find(QStringLiteral("Work"));
    QVERIFY(work);
    QCOMPARE(work->incoming, QStringLiteral("imaps://mail.example.org"));
    QCOMPARE(work->outgoing, QStringLiteral("smtp://mail.example.org:587"));
    QCOMPARE(work->user, QStringLiteral("me"));
    QCOMPARE(work->from, QStringLiteral("me@example.org"));
    QCOMPARE(work->passwordCommand, QStringLiteral("cat /dev/null"));
    QVERIFY(work->isDefault);
    QVERIFY(work->listUnsubscribe); // on unless the user turns it off
    QCOMPARE(d->accountList->currentItem()->text(), QStringLiteral("Work (default)"));

    // A second account made the default takes the mark from the first.
    d->cmdNew->click();
    QVERIFY(!d->isDefault->isChecked());
    QCOMPARE(d->accountName->text(), QString());
    fill(*d, QStringLiteral("Home"), QStringLiteral("maildir:") + app.home.file(QStringLiteral("Maildir")));
    d->isDefault->setChecked(true);
    QVERIFY(d->listUnsubscribe->isChecked());
    d->listUnsubscribe->setChecked(false);
    QVERIFY(!d->readWholeInbox->isChecked()); // only new mail unless the user asks
    d->readWholeInbox->setChecked(true);
    d->cmdSave->click();
    QVERIFY(profiles.find(QStringLiteral("Home"))->isDefault);
    QVERIFY(!profiles.find(QStringLiteral("Home"))->listUnsubscribe);
    QVERIFY(profiles.find(QStringLiteral("Home"))->readWholeInbox);
    QVERIFY(!profiles.find(QStringLiteral("Work"))->readWholeInbox);
    selectAccount(*d, QStringLiteral("Work"));
    QVERIFY(d->listUnsubscribe->isChecked());
    QVERIFY(!d->readWholeInbox->isChecked());
    selectAccount(*d, QStringLiteral("Home"));
    QVERIFY(!d->listUnsubscribe->isChecked());
    QVERIFY(d->readWholeInbox->isChecked());
    QVERIFY(!profiles.find(QStringLiteral("Work"))->isDefault);
    QCOMPARE(profiles.find(QString())->name, QStringLiteral("Home"));

    // A new account may not take a name in use; nothing is written.
    d->cmdNew->click();
    fill(*d, QStringLiteral("Work"), QStringLiteral("imap://other.example.org"));
    app.ui.expectTell(QStringLiteral("There is already an account named Work."), Icon::Exclamation);
    d->cmdSave->click();
    QCOMPARE(profiles.find(QStringLiteral("Work"))->incoming, QStringLiteral("imaps://mail.example.org"));

    // Renaming leaves nothing under the old name.
    selectAccount(*d, QStringLiteral("Home"));
    QCOMPARE(d->accountName->text(), QStringLiteral("Home"));
    d->accountName->setText(QStringLiteral("Home mail"));
    d->cmdSave->click();
    QVERIFY(!profiles.find(QStringLiteral("Home")));
    QVERIFY(profiles.find(QStringLiteral("Home mail"))->isDefault);
    QCOMPARE(profiles.all().size(), 2);

    // Removing asks first; No keeps the account.
    selectAccount(*d, QStringLiteral("Work"));
    app.ui.expect(QStringLiteral("Remove the mail account Work?"), Buttons::YesNo, Icon::Question,
                  Answer::No);
    d->cmdRemove->click();
    QVERIFY(profiles.find(QStringLiteral("Work")));
    app.ui.expect(QStringLiteral("Remove the mail account Work?"), Buttons::YesNo, Icon::Question,
                  Answer::Yes);
    d->cmdRemove->click();
    QVERIFY(!profiles.find(QStringLiteral("Work")));
    QCOMPARE(d->accountList->count(), 1);

    // The file names a password command and never holds a password.
    QFile file(profiles.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY(!text.contains("password="));
    QVERIFY(!text.contains("secret"));
    VERIFY_UI_DONE(app.ui);
}

Q_DECLARE_METATYPE(pelnar::mail::SignOnMethod)

// An OAuth2 account needs a token command that can run; its password command does not matter.
void AccountsTest::oauth2Rules_data() {
    using mail::SignOnMethod;
    QTest::addColumn<SignOnMethod>("method");
    QTest::addColumn<QString>("tokenCommand");
    QTest::addColumn<QString>("passwordCommand");
    QTest::addColumn<QString>("problem"); // the start of the message; empty: none
    const QString none;
    QTest::newRow("xoauth2 with a command") << SignOnMethod::XOAuth2 << "cat /dev/null" << none << none;
    QTest::newRow("oauthbearer with a command")
        << SignOnMethod::OAuthBearer << "/bin/true --x" << none << none;
    QTest::newRow("no token command") << SignOnMethod::XOAuth2 << none << none
                                      << "Give the token command that prints the OAuth2 access token.";
    QTest::newRow("token program missing") << SignOnMethod::OAuthBearer << "/nonexistent/oauth2 --get" << none
                                           << "The token command's program /nonexistent/oauth2 was not found";
    QTest::newRow("unused password command is not checked") << SignOnMethod::XOAuth2 << "cat /dev/null"
                                                            << "/nonexistent/pw" << none;
    QTest::newRow("password sign-on ignores the token command")
        << SignOnMethod::Password << "/nonexistent/oauth2" << none << none;
}

void AccountsTest::oauth2Rules() {
    QFETCH(mail::SignOnMethod, method);
    QFETCH(QString, tokenCommand);
    QFETCH(QString, passwordCommand);
    QFETCH(QString, problem);
    mail::Profile account;
    account.name = QStringLiteral("Provider");
    account.incoming = QStringLiteral("imaps://imap.example.org");
    account.outgoing = QStringLiteral("smtp://smtp.example.org:587");
    account.from = QStringLiteral("me@example.org");
    account.signOn = method;
    account.tokenCommand = tokenCommand;
    account.passwordCommand = passwordCommand;
    const QString found = accountProblem(account, {}, QString());
    if (problem.isEmpty())
        QCOMPARE(found, QString());
    else
        QVERIFY2(found.startsWith(problem), qPrintable(found));
}

// The sign-on method chooses which command box can be filled in, and both are
// kept in profiles.ini.
void AccountsTest::oauth2Account() {
    test::TestApp app;
    Kestrane& w = app.window();
    w.properties()->cmdAccounts->click();
    AccountsDialog* d = w.accounts()->dialog();
    QVERIFY(d && d->isVisible());
    QCOMPARE(d->signOn->currentText(), QStringLiteral("Password"));
    QVERIFY(d->passwordCommand->isEnabled());
    QVERIFY(!d->tokenCommand->isEnabled());

    fill(*d, QStringLiteral("Provider"), QStringLiteral("imaps://imap.example.org"),
         QStringLiteral("smtp://smtp.example.org:587"), QStringLiteral("me@example.org"));
    d->signOn->setCurrentIndex(d->signOn->findText(QStringLiteral("OAuth2 (OAUTHBEARER)")));
    QVERIFY(!d->passwordCommand->isEnabled());
    QVERIFY(d->tokenCommand->isEnabled());
    app.ui.expectTell(QStringLiteral("Give the token command that prints the OAuth2 access token."),
                      Icon::Exclamation);
    d->cmdSave->click();
    mail::Profiles profiles(app.home.configFolder());
    QVERIFY(!profiles.find(QStringLiteral("Provider")));

    d->tokenCommand->setText(QStringLiteral("cat /dev/null"));
    d->cmdSave->click();
    std::optional<mail::Profile> saved = profiles.find(QStringLiteral("Provider"));
    QVERIFY(saved);
    QCOMPARE(saved->signOn, mail::SignOnMethod::OAuthBearer);
    QCOMPARE(saved->tokenCommand, QStringLiteral("cat /dev/null"));

    // A password account beside it; going back shows the OAuth2 one as saved.
    d->cmdNew->click();
    QCOMPARE(d->signOn->currentText(), QStringLiteral("Password"));
    QCOMPARE(d->tokenCommand->text(), QString());
    fill(*d, QStringLiteral("Local"), QStringLiteral("maildir:") + app.home.file(QStringLiteral("Maildir")));
    d->cmdSave->click();
    QCOMPARE(profiles.find(QStringLiteral("Local"))->signOn, mail::SignOnMethod::Password);
    selectAccount(*d, QStringLiteral("Provider"));
    QCOMPARE(d->signOn->currentText(), QStringLiteral("OAuth2 (OAUTHBEARER)"));
    QCOMPARE(d->tokenCommand->text(), QStringLiteral("cat /dev/null"));
    QVERIFY(d->tokenCommand->isEnabled());
    QVERIFY(!d->passwordCommand->isEnabled());

    const QByteArray text = test::readFile(profiles.filePath());
    QVERIFY2(text.contains("sign-on=oauthbearer\ntoken-command=cat /dev/null\n"), text.constData());
    VERIFY_UI_DONE(app.ui);
}

void AccountsTest::testConnection_data() {
    QTest::addColumn<QString>("incoming"); // %1: the temporary home
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QString>("report"); // the start of the message; %1 the incoming address
    QTest::newRow("maildir with two messages")
        << "maildir:%1/Maildir" << true
        << "Pelnar signed on to %1, found 2 message(s) in the Inbox and signed off again.";
    QTest::newRow("missing maildir") << "maildir:%1/NoMaildir" << false
                                     << "Pelnar could not sign on to %1.\n\n";
    QTest::newRow("mbox with two messages")
        << "mbox:%1/mbox" << true
        << "Pelnar signed on to %1, found 2 message(s) in the Inbox and signed off again.";
}

void AccountsTest::testConnection() {
    QFETCH(QString, incoming);
    QFETCH(bool, reachable);
    QFETCH(QString, report);
    test::TestApp app;
    const QString maildir = app.home.file(QStringLiteral("Maildir"));
    for (const char* sub : {"new", "cur", "tmp"})
        QVERIFY(QDir().mkpath(maildir + u'/' + QLatin1String(sub)));
    QVERIFY(writeMessage(maildir + QStringLiteral("/new/1.host"), QStringLiteral("one")));
    QVERIFY(writeMessage(maildir + QStringLiteral("/new/2.host"), QStringLiteral("two")));
    QFile mbox(app.home.file(QStringLiteral("mbox")));
    QVERIFY(mbox.open(QIODevice::WriteOnly));
    for (const char* subject : {"one", "two"})
        mbox.write(
            QByteArray(
                "From ann@example.org Mon Dec 14 09:00:00 2026\nFrom: Ann <ann@example.org>\nSubject: ") +
            subject + "\n\nHello\n\n");
    mbox.close();
    incoming = incoming.arg(app.home.path());

    Kestrane& w = app.window();
    w.properties()->cmdAccounts->click();
    AccountsDialog* d = w.accounts()->dialog();
    d->setTestTimeoutSeconds(10);
    fill(*d, QStringLiteral("Test"), incoming, {}, {}, QStringLiteral("echo secret"));
    d->user->setText(QStringLiteral("me"));
    app.ui.expectStartingWith(report.arg(incoming), Buttons::Ok,
                              reachable ? Icon::Information : Icon::Exclamation, Answer::Ok);
    d->cmdTest->click();
    VERIFY_UI_DONE(app.ui);
    // Testing saves nothing, and the password never reaches a message.
    QVERIFY(mail::Profiles(app.home.configFolder()).all().isEmpty());
    for (const QString& shown : app.ui.shown())
        QVERIFY2(!shown.contains(QStringLiteral("secret")), qPrintable(shown));
    QVERIFY(!app.ui.waitCursor());
    // The Inbox is left as it was found.
    QCOMPARE(QDir(maildir + QStringLiteral("/new")).entryList(QDir::Files).size(), 2);
}

void AccountsTest::testConnectionSignsOnToTheOutgoingServer_data() {
    QTest::addColumn<QString>("outgoing"); // "smtp", "smtps", "closed" (a port nobody listens on)
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("signedOn");
    QTest::newRow("smtp, right password") << "smtp"
                                          << "secret" << true;
    QTest::newRow("smtps, right password") << "smtps"
                                           << "secret" << true;
    QTest::newRow("smtp, wrong password") << "smtp"
                                          << "n0t-the-pa55word" << false;
    QTest::newRow("wrong port") << "closed"
                                << "secret" << false;
}

// "Test connection" reports both sides: a wrong outgoing port or password is
// told even when the Inbox could be read, and nothing is sent.
void AccountsTest::testConnectionSignsOnToTheOutgoingServer() {
    QFETCH(QString, outgoing);
    QFETCH(QString, password);
    QFETCH(bool, signedOn);
    test::TestApp app;
    test::SmtpServer::Options options;
    options.user = QStringLiteral("test");
    options.password = QStringLiteral("secret");
    test::SmtpServer smtp(options);
    QVERIFY2(smtp.start(), qPrintable(smtp.error()));
    const QString url = outgoing == u"smtp"    ? smtp.smtpUrl()
                        : outgoing == u"smtps" ? smtp.smtpsUrl()
                                               : QStringLiteral("smtp://127.0.0.1:%1").arg(test::freePort());
    const QString maildir = app.home.file(QStringLiteral("Maildir"));
    for (const char* sub : {"new", "cur", "tmp"})
        QVERIFY(QDir().mkpath(maildir + u'/' + QLatin1String(sub)));
    const QString incoming = QStringLiteral("maildir:") + maildir;

    Kestrane& w = app.window();
    w.properties()->cmdAccounts->click();
    AccountsDialog* d = w.accounts()->dialog();
    d->setTestTimeoutSeconds(5);
    fill(*d, QStringLiteral("Test"), incoming, url, QStringLiteral("me@example.org"),
         QStringLiteral("echo ") + password);
    d->user->setText(QStringLiteral("test"));
    d->caFile->setText(smtp.certificate());
    const QString first =
        QStringLiteral("Pelnar signed on to %1, found 0 message(s) in the Inbox and signed off again.\n\n")
            .arg(incoming);
    const QString report =
        signedOn ? QStringLiteral("Pelnar signed on to the outgoing server %1.").arg(url)
                 : QStringLiteral("Pelnar could not sign on to the outgoing server %1.\n\n").arg(url);
    app.ui.expectStartingWith(first + report, Buttons::Ok, signedOn ? Icon::Information : Icon::Exclamation,
                              Answer::Ok);
    d->cmdTest->click();
    VERIFY_UI_DONE(app.ui);
    for (const QString& shown : app.ui.shown())
        QVERIFY2(!shown.contains(password), qPrintable(shown));
    QVERIFY(smtp.messages().isEmpty());
}

void AccountsTest::testConnectionToServer_data() {
    QTest::addColumn<QString>("server"); // "dovecot", "closed" or "silent"
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("imaps, right password") << "dovecot"
                                           << "imaps"
                                           << "secret" << true;
    QTest::newRow("pop3s, right password") << "dovecot"
                                           << "pop3s"
                                           << "secret" << true;
    QTest::newRow("imaps, wrong password") << "dovecot"
                                           << "imaps"
                                           << "n0t-the-pa55word" << false;
    QTest::newRow("nothing listening") << "closed"
                                       << "imap"
                                       << "secret" << false;
    QTest::newRow("server that never answers") << "silent"
                                               << "imap"
                                               << "secret" << false;
}

void AccountsTest::testConnectionToServer() {
    QFETCH(QString, server);
    QFETCH(QString, scheme);
    QFETCH(QString, password);
    QFETCH(bool, reachable);
    test::TestApp app;
    test::DovecotServer dovecot;
    std::unique_ptr<test::SilentServer> silent;
    QString incoming;
    int messages = 0;
    if (server == u"dovecot") {
        QVERIFY2(dovecot.start(), qPrintable(dovecot.error()));
        const QList<test::TestMessage> all = test::testMessages();
        messages = int(all.size());
        QVERIFY(dovecot.fill(all));
        incoming = dovecot.url(scheme);
    } else if (server == u"silent") {
        silent = std::make_unique<test::SilentServer>();
        incoming = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(silent->port());
    } else {
        incoming = QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(test::freePort());
    }

    Kestrane& w = app.window();
    w.properties()->cmdAccounts->click();
    AccountsDialog* d = w.accounts()->dialog();
    d->setTestTimeoutSeconds(3);
    fill(*d, QStringLiteral("Server"), incoming, {}, {}, QStringLiteral("echo ") + password);
    d->user->setText(QStringLiteral("test"));
    if (server == u"dovecot")
        d->caFile->setText(dovecot.caFile());
    const QString report =
        reachable
            ? QStringLiteral("Pelnar signed on to %1, found %2 message(s) in the Inbox and signed off again.")
                  .arg(incoming)
                  .arg(messages)
            : QStringLiteral("Pelnar could not sign on to %1.\n\n").arg(incoming);
    app.ui.expectStartingWith(report, Buttons::Ok, reachable ? Icon::Information : Icon::Exclamation,
                              Answer::Ok);
    d->cmdTest->click();
    VERIFY_UI_DONE(app.ui);
    for (const QString& shown : app.ui.shown())
        QVERIFY2(!shown.contains(password), qPrintable(shown));
    if (server == u"dovecot") // the test leaves every message unread, as it found them
        QCOMPARE(dovecot.seenFlags(), QList<bool>(messages, false));
}

void AccountsTest::iconIsBuiltIn() {
    QVERIFY(!app::appIcon().pixmap(48, 48).isNull());
    QVERIFY(!app::appIcon().pixmap(128, 128).isNull());
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY(!w.about()->picture->pixmap().isNull());
}

QTEST_MAIN(AccountsTest)
#include "test_accounts.moc"
