#include "commandline/TerminalPrompt.h"

#include <QUrl>
#include <csignal>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace pelnar::commandline {

namespace {

// The terminal whose echo is off, so that a signal while the password is
// typed gives the user back a terminal that echoes.
int echoOffFd = -1;
termios echoOnSettings{};

void restoreEcho(int signal) {
    if (echoOffFd >= 0)
        ::tcsetattr(echoOffFd, TCSAFLUSH, &echoOnSettings);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += n;
    }
}

// The longest password taken from the terminal; the rest of a longer line is dropped.
constexpr qsizetype kMaxPassword = 4095;

// One line from the terminal, without its line end; nothing at end of input.
// The buffer is reserved once, so that growing it never leaves a freed copy
// of what was typed so far.
std::optional<QByteArray> readLine(int fd) {
    QByteArray line;
    line.reserve(kMaxPassword + 1);
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.isEmpty() ? std::nullopt : std::optional<QByteArray>(line);
        if (c == '\n' || c == '\r')
            return line;
        if (line.size() < kMaxPassword)
            line += c;
    }
}

} // namespace

QString passwordQuestion(const mail::Profile& profile) {
    const QString host = QUrl(profile.incoming).host();
    const QString who = profile.user.isEmpty() ? profile.name : profile.user;
    return host.isEmpty() ? QStringLiteral("Password for %1: ").arg(who)
                          : QStringLiteral("Password for %1 at %2: ").arg(who, host);
}

QString databasePasswordQuestion(const QString& url, const QString& user) {
    const QUrl parsed(url);
    const QString database = parsed.path().mid(1);
    const QString where =
        database.isEmpty() ? parsed.host() : database + QStringLiteral(" on ") + parsed.host();
    return where.isEmpty() ? QStringLiteral("Password for %1: ").arg(user)
                           : QStringLiteral("Password for %1 at %2: ").arg(user, where);
}

TerminalPrompt::TerminalPrompt(QString tty) : tty_(std::move(tty)) {}

std::optional<mail::LogonPrompt::NewProfile> TerminalPrompt::createProfile() {
    // Accounts are made in the window; a run without it uses what is there.
    return std::nullopt;
}

std::optional<Secret> TerminalPrompt::password(const mail::Profile& profile) {
    return ask(passwordQuestion(profile));
}

std::optional<Secret> TerminalPrompt::databasePassword(const QString& url, const QString& user) {
    return ask(databasePasswordQuestion(url, user));
}

std::optional<Secret> TerminalPrompt::ask(const QString& question) {
    const int fd = ::open(tty_.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        wantedWithoutTerminal_ = true; // no terminal: never wait for an answer
        return std::nullopt;
    }
    termios settings{};
    if (!::isatty(fd) || ::tcgetattr(fd, &settings) != 0) {
        ::close(fd);
        wantedWithoutTerminal_ = true;
        return std::nullopt;
    }
    termios quiet = settings;
    quiet.c_lflag &= ~tcflag_t(ECHO | ECHONL);
    quiet.c_lflag |= ICANON;
    echoOnSettings = settings;
    echoOffFd = fd;
    auto oldInt = std::signal(SIGINT, restoreEcho);
    auto oldTerm = std::signal(SIGTERM, restoreEcho);
    auto oldHup = std::signal(SIGHUP, restoreEcho);
    std::optional<QByteArray> line;
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) == 0) {
        writeAll(fd, question.toLocal8Bit());
        line = readLine(fd);
        ::tcsetattr(fd, TCSAFLUSH, &settings);
        writeAll(fd, "\n"); // the user's Enter was not echoed
    }
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    std::signal(SIGHUP, oldHup);
    echoOffFd = -1;
    ::close(fd);
    if (!line || line->isEmpty())
        return std::nullopt;
    QString typed = QString::fromLocal8Bit(*line);
    wipe(*line);
    return Secret(std::move(typed));
}

} // namespace pelnar::commandline
