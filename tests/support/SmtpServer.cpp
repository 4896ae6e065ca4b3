#include "support/SmtpServer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace pelnar::test {

SmtpServer::SmtpServer() = default;
SmtpServer::SmtpServer(Options options) : options_(std::move(options)) {}

SmtpServer::~SmtpServer() {
    stop();
}

bool SmtpServer::start() {
    QStringList args = {QStringLiteral(PELNAR_TEST_SERVERS "/smtp_server.py"), QStringLiteral("--dir"),
                        dir_.path()};
    // A user with tokens only has no password that would sign on.
    if (!options_.user.isEmpty() && (!options_.password.isEmpty() || options_.bearerTokens.isEmpty()))
        args << QStringLiteral("--user") << options_.user << QStringLiteral("--password")
             << options_.password;
    if (options_.maxRecipients > 0)
        args << QStringLiteral("--max-recipients") << QString::number(options_.maxRecipients);
    for (const QString& r : options_.refuse)
        args << QStringLiteral("--refuse") << r;
    for (const QString& token : options_.bearerTokens)
        args << QStringLiteral("--token") << options_.user + u':' + token;
    if (options_.noStartTls)
        args << QStringLiteral("--no-starttls");
    if (options_.maxMessageBytes > 0)
        args << QStringLiteral("--max-size") << QString::number(options_.maxMessageBytes);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    // Debian's interpreter, where python3-aiosmtpd is installed.
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process_.waitForStarted(10000)) {
        error_ = process_.errorString();
        return false;
    }
    QByteArray out;
    while (!out.contains('\n')) {
        if (!process_.waitForReadyRead(20000)) {
            error_ = QStringLiteral("the SMTP server did not start: ") +
                     QString::fromLocal8Bit(process_.readAllStandardError());
            stop();
            return false;
        }
        out += process_.readAllStandardOutput();
    }
    const QList<QByteArray> words = out.trimmed().split(' ');
    if (words.size() != 3 || words[0] != "ready") {
        error_ = QStringLiteral("unexpected start line: ") + QString::fromLocal8Bit(out);
        stop();
        return false;
    }
    port_ = words[1].toInt();
    tlsPort_ = words[2].toInt();
    return true;
}

void SmtpServer::stop() {
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate(); // SIGTERM to our own child, by its id
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString SmtpServer::smtpUrl() const {
    return QStringLiteral("smtp://127.0.0.1:%1").arg(port_);
}
QString SmtpServer::smtpsUrl() const {
    return QStringLiteral("smtps://127.0.0.1:%1").arg(tlsPort_);
}

QList<SmtpServer::Received> SmtpServer::messages() const {
    QList<Received> result;
    const QStringList envelopes =
        QDir(dir_.path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& name : envelopes) {
        QFile json(dir_.path() + u'/' + name);
        QFile eml(dir_.path() + u'/' +
                  QString(name).replace(QStringLiteral(".json"), QStringLiteral(".eml")));
        if (!json.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly))
            continue;
        const QJsonObject o = QJsonDocument::fromJson(json.readAll()).object();
        Received r;
        r.mailFrom = o.value(QStringLiteral("mail_from")).toString();
        for (const QJsonValue& v : o.value(QStringLiteral("rcpt_tos")).toArray())
            r.rcptTos << v.toString();
        r.data = eml.readAll();
        r.mechanism = o.value(QStringLiteral("mechanism")).toString();
        result << r;
    }
    return result;
}

} // namespace pelnar::test
