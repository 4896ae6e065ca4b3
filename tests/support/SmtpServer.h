#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pelnar::test {

// A real SMTP server on 127.0.0.1 (tests/servers/smtp_server.py on Debian's
// python3-aiosmtpd), on ports the system picks free, with a certificate made at
// start. It records every message it accepts; messages() reads them back.
class SmtpServer {
  public:
    struct Options {
        QString user; // non-empty: AUTH required, a wrong login gets 535
        QString password;
        int maxRecipients = 0;      // per transaction; beyond it 452
        QStringList refuse;         // recipients answered with 550
        bool noStartTls = false;    // the plain port offers no STARTTLS
        QStringList bearerTokens;   // non-empty: user may sign on with XOAUTH2/OAUTHBEARER and one of these
        qint64 maxMessageBytes = 0; // above 0: announced as SIZE, a larger message refused with 552
    };
    struct Received {
        QString mailFrom;
        QStringList rcptTos;
        QByteArray data;
        QString mechanism; // the SASL mechanism of an OAuth2 sign-on, else empty
    };

    SmtpServer();
    explicit SmtpServer(Options options);
    ~SmtpServer();
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    // Starts the server and waits until it listens; false with error() on failure.
    bool start();
    // Ends the server by its process id.
    void stop();
    QString error() const { return error_; }
    qint64 processId() const { return process_.processId(); }

    QString smtpUrl() const;  // smtp://127.0.0.1:<port> (STARTTLS)
    QString smtpsUrl() const; // smtps://127.0.0.1:<port> (implicit TLS)
    QString certificate() const { return dir_.path() + QStringLiteral("/cert.pem"); }

    // Every message accepted so far, in order.
    QList<Received> messages() const;

  private:
    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    int tlsPort_ = 0;
    QString error_;
};

} // namespace pelnar::test
