#include "platform/mail/credentials.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace pelnar::mail {

namespace {

// What the messages call the command and what it prints.
struct CommandKind {
    QString key;  // the profile's key, "password-command"
    QString noun; // what it prints, "password"
};

// Runs the command without a shell and returns the first line of its output;
// the rest of the output is wiped.
[[nodiscard]] Result<Secret> firstLineOf(const QString& command, const CommandKind& kind,
                                         int timeoutSeconds) {
    const QString what = kind.key;
    QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty())
        return fail(what, QStringLiteral("empty command"),
                    QStringLiteral("The profile's %1 is empty.").arg(kind.key));
    const QString program = args.takeFirst();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(timeoutSeconds * 1000))
        return fail(
            what, p.errorString(),
            QStringLiteral("The %1 %2 could not be started: %3").arg(kind.key, program, p.errorString()));
    if (!p.waitForFinished(timeoutSeconds * 1000)) {
        p.kill();
        p.waitForFinished(2000);
        return fail(what, QStringLiteral("timeout"),
                    QStringLiteral("The %1 %2 did not finish within %3 seconds.")
                        .arg(kind.key, program)
                        .arg(timeoutSeconds));
    }
    QByteArray out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        wipe(out);
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        return fail(what, err,
                    QStringLiteral("The %1 %2 failed (exit code %3)%4")
                        .arg(kind.key, program)
                        .arg(p.exitCode())
                        .arg(err.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + err));
    }
    qsizetype end = out.indexOf('\n');
    if (end < 0)
        end = out.size();
    if (end > 0 && out[end - 1] == '\r')
        --end;
    Secret line(out.left(end));
    wipe(out);
    if (line.isEmpty())
        return fail(what, QStringLiteral("no output"),
                    QStringLiteral("The %1 %2 printed no %3.").arg(kind.key, program, kind.noun));
    return line;
}

} // namespace

Result<Secret> runPasswordCommand(const QString& command, int timeoutSeconds) {
    return firstLineOf(command, {QStringLiteral("password-command"), QStringLiteral("password")},
                       timeoutSeconds);
}

Result<Secret> runTokenCommand(const QString& command, int timeoutSeconds) {
    return firstLineOf(command, {QStringLiteral("token-command"), QStringLiteral("token")}, timeoutSeconds);
}

bool netrcHasEntry(const QString& host) {
    QFile f(QDir::homePath() + QStringLiteral("/.netrc"));
    if (host.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList tokens = QString::fromUtf8(f.readAll()).split(blanks, Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < tokens.size(); ++i) {
        if (tokens[i] == u"default")
            return true;
        if (tokens[i] == u"machine" && i + 1 < tokens.size() &&
            tokens[i + 1].compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace pelnar::mail
