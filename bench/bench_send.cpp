// Sending at scale, on a temporary home, offscreen:
//  1. "Show all email addresses" on a master table of 1,000,000 rows (goal: under 2 s);
//  2. "Send Mail" to 10,000 recipients through the local SMTP test server,
//     side by side with the curl program sending the same message to the same
//     recipients (goal: within 1.5 times curl).
//
//   bench_send [master rows] [recipients] [runs]

#include "app/Kestrane.h"
#include "app/commands/SendCommands.h"
#include "app/pages/SendMailPage.h"
#include "bench_support.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/Profile.h"
#include "platform/mail/sender.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace pelnar;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool fillMaster(const QString& path, int rows) {
    auto db = Database::open(path);
    if (!db)
        return false;
    Status s = (*db)->transaction([&]() -> Status {
        QSqlQuery q((*db)->connection());
        q.prepare(QStringLiteral("INSERT INTO master(email, name) VALUES (?, ?)"));
        for (int i = 0; i < rows; ++i) {
            q.addBindValue(QStringLiteral("person%1@host%2.example.com").arg(i).arg(i % 977));
            q.addBindValue(QStringLiteral("Person %1").arg(i));
            if (!q.exec())
                return fail(QStringLiteral("insert"), QStringLiteral("failed"));
        }
        return {};
    });
    return bool(s);
}

struct Server {
    QProcess process;
    QTemporaryDir dir;
    int port = 0;
    bool start(const QString& user, const QString& password) {
        const QString script = QFileInfo(QStringLiteral(__FILE__))
                                   .dir()
                                   .absoluteFilePath(QStringLiteral("../tests/servers/smtp_server.py"));
        process.start(QStringLiteral("/usr/bin/python3"),
                      {script, QStringLiteral("--dir"), dir.path(), QStringLiteral("--user"), user,
                       QStringLiteral("--password"), password});
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(20000))
            out += process.readAllStandardOutput();
        const QList<QByteArray> w = out.trimmed().split(' ');
        if (w.size() != 3)
            return false;
        port = w[1].toInt();
        return true;
    }
    ~Server() {
        process.terminate();
        process.waitForFinished(5000);
    }
    QString cert() const { return dir.path() + QStringLiteral("/cert.pem"); }
    QString url() const { return QStringLiteral("smtp://127.0.0.1:%1").arg(port); }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int masterRows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int recipients = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int runs = std::max(1, std::min(argc > 3 ? std::atoi(argv[3]) : 3, 20));

    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    QDir().mkpath(platform::configFolder());

    QElapsedTimer t;
    t.start();
    if (!fillMaster(platform::defaultDatabasePath(), masterRows)) {
        std::fprintf(stderr, "could not fill master\n");
        return 1;
    }
    std::printf("master of %d rows written in %.1f s\n", masterRows, t.elapsed() / 1000.0);

    const QString user = QStringLiteral("bench");
    const QString password = QStringLiteral("bench-pass");
    Server server;
    if (!server.start(user, password)) {
        std::fprintf(stderr, "SMTP server did not start\n");
        return 1;
    }
    mail::Profile profile;
    profile.name = QStringLiteral("Bench");
    profile.incoming = QStringLiteral("maildir:") + home.path() + QStringLiteral("/Maildir");
    profile.outgoing = server.url();
    profile.user = user;
    profile.from = QStringLiteral("bench@example.org");
    profile.passwordCommand = QStringLiteral("/bin/echo ") + password;
    profile.caFile = server.cert();
    profile.isDefault = true;
    bench::mustSucceed(mail::Profiles(platform::configFolder()).save(profile), "save the profile");

    SettingsStorage storage(platform::configFolder());
    SettingsStore settings(storage);
    bench::AnsweringUi ui;
    ui.print = true;
    mail::MailSystem mailSystem(platform::configFolder(), nullptr);
    SystemClock clock;
    Kestrane w(Services{settings, ui, mailSystem, clock});
    w.show();
    QCoreApplication::processEvents();

    // 1. "Show all email addresses"
    std::vector<double> show;
    for (int r = 0; r < runs; ++r) {
        t.restart();
        w.sending()->Command26_Click();
        QCoreApplication::processEvents(); // the list lays out and paints
        show.push_back(t.nsecsElapsed() / 1e9);
    }
    std::printf("Show all email addresses, %d rows -> %d entries: median %.3f s (runs:", masterRows,
                w.sendMail()->List1->count(), median(show));
    for (double s : show)
        std::printf(" %.3f", s);
    std::printf(")\n");

    // 2. "Send Mail" to many recipients, against curl with the same message.
    QStringList addresses;
    for (int i = 0; i < recipients; ++i)
        addresses << QStringLiteral("rcpt%1@example.net").arg(i);
    w.sendMail()->Check9->setChecked(false);
    w.sendMail()->Text12->setPlainText(addresses.join(QStringLiteral("; ")));
    mail::OutgoingMessage message;
    for (int i = 0; i < recipients; ++i)
        message.recipients.append({i ? mail::RecipientType::Bcc : mail::RecipientType::To, addresses[i]});
    message.subject = QStringLiteral("Bench");
    message.noteText = QStringLiteral("A short message for the bench.\r\n");
    w.sendMail()->Text13->setText(message.subject);
    w.sendMail()->Text14->setPlainText(QStringLiteral("A short message for the bench.\n"));
    auto mime = mail::composeMessage(profile, message);
    const QString eml = home.path() + QStringLiteral("/message.eml");
    QFile f(eml);
    f.open(QIODevice::WriteOnly);
    f.write(*mime);
    f.close();
    QStringList curlArgs = {QStringLiteral("-sS"),
                            QStringLiteral("--ssl-reqd"),
                            QStringLiteral("--cacert"),
                            server.cert(),
                            server.url(),
                            QStringLiteral("--user"),
                            user + u':' + password,
                            QStringLiteral("--mail-from"),
                            profile.from,
                            QStringLiteral("--upload-file"),
                            eml};
    for (const QString& a : addresses)
        curlArgs << QStringLiteral("--mail-rcpt") << a;

    std::vector<double> ours, theirs;
    for (int r = 0; r < runs; ++r) {
        t.restart();
        w.sending()->Command13_Click();
        ours.push_back(t.nsecsElapsed() / 1e9);
        QProcess curl;
        t.restart();
        curl.start(QStringLiteral("curl"), curlArgs);
        curl.waitForFinished(600000);
        theirs.push_back(t.nsecsElapsed() / 1e9);
        if (curl.exitCode() != 0)
            std::fprintf(stderr, "curl: %s\n", curl.readAllStandardError().constData());
    }
    const int received = int(QDir(server.dir.path()).entryList({QStringLiteral("*.json")}).size());
    std::printf("Send Mail to %d recipients: median %.3f s (runs:", recipients, median(ours));
    for (double s : ours)
        std::printf(" %.3f", s);
    std::printf(")\ncurl, same message and recipients: median %.3f s (runs:", median(theirs));
    for (double s : theirs)
        std::printf(" %.3f", s);
    std::printf(")\nratio %.2f; messages received %d of %d; boxes shown %d\n", median(ours) / median(theirs),
                received, 2 * runs, int(ui.shown.size()));
    return ui.shown.isEmpty() && received == 2 * runs ? 0 : 1;
}
