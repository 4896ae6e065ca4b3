#pragma once

#include "support/mailboxfiles.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace pelnar::test {

// A Dovecot of the tests' own (tests/servers/dovecot.conf.in) in a temporary
// folder: 127.0.0.1 only, IMAP (with STARTTLS), IMAPS, POP3 (with STARTTLS) and
// POP3S on ports free at start, one user with a passwd-file, a self-signed
// certificate made at start (localhost and 127.0.0.1; trust it through
// caFile()), a Maildir the test fills. As root the Maildir belongs to the system
// user "vmail", created here when missing (Dovecot refuses uid 0).
// Started and stopped by its own process id.
class DovecotServer {
  public:
    struct Options {
        bool tls = true; // false: no STARTTLS offered and no IMAPS/POP3S ports
        // Non-empty: user() may also sign on with XOAUTH2 or OAUTHBEARER and one of
        // these bearer tokens, which Dovecot's oauth2 passdb checks with a token
        // checker of the tests (tests/servers/token_server.py) on 127.0.0.1.
        QStringList bearerTokens;
        QString password = QStringLiteral("secret"); // of user()
    };
    DovecotServer();
    explicit DovecotServer(Options options);
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Starts the server; false with error() on failure.
    bool start();
    void stop();
    bool running() const;
    QString error() const { return error_; }

    int imapPort() const { return imap_; }
    int imapsPort() const { return imaps_; }
    int pop3Port() const { return pop3_; }
    int pop3sPort() const { return pop3s_; }
    QString url(const QString& scheme) const; // "imap" -> imap://127.0.0.1:<port>
    QString user() const { return QStringLiteral("test"); }
    QString password() const { return options_.password; }
    QString caFile() const;
    QString folder() const { return dir_.path(); }
    QString maildir() const;
    QString log() const;

    // Replaces the Maildir's content with the messages (seen: their indexes flagged \Seen).
    bool fill(const QList<TestMessage>& messages, const QList<int>& seen = {});
    // Replaces the Maildir's content with many unseen messages at once: the
    // files go straight into cur/ with their sizes in their names, so Dovecot
    // lists them without reading them.
    bool fillMany(const QList<QByteArray>& raws);
    // Raw files (benchmarks): hands the Maildir to the mail user after the caller wrote into it.
    bool fixOwnership();
    // The flags Dovecot reports for the Maildir's files, by file order: true = seen.
    QList<bool> seenFlags() const;

  private:
    bool writeConfig();
    bool startTokenChecker();
    void stopDovecot();
    bool waitUntilListening(int port, int timeoutMs);
    Options options_;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QProcess> tokenChecker_;
    int tokenPort_ = 0;
    QString error_;
    QString mailUser_;
    int imap_ = 0, imaps_ = 0, pop3_ = 0, pop3s_ = 0;
};

// A free TCP port on 127.0.0.1 at this moment.
int freePort();

// A socket on 127.0.0.1 that accepts connections (the kernel completes them) and
// never says a word: a server that hangs.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    int port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

} // namespace pelnar::test
