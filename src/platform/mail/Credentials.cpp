#include "platform/mail/Credentials.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

namespace pelnar::mail {

Result<QString> runPasswordCommand(const QString& command, int timeoutSeconds) {
    const QString what = QStringLiteral("password command");
    QStringList args = QProcess::splitCommand(command);
    if (args.isEmpty())
        return fail(what, QStringLiteral("empty command"), QStringLiteral("The profile's password-command is empty."));
    const QString program = args.takeFirst();
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForStarted(timeoutSeconds * 1000))
        return fail(what, p.errorString(),
                    QStringLiteral("The password-command %1 could not be started: %2").arg(program, p.errorString()));
    if (!p.waitForFinished(timeoutSeconds * 1000)) {
        p.kill();
        p.waitForFinished(2000);
        return fail(what, QStringLiteral("timeout"),
                    QStringLiteral("The password-command %1 did not finish within %2 seconds.")
                        .arg(program)
                        .arg(timeoutSeconds));
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed().section(u'\n', 0, 0);
        return fail(what, err,
                    QStringLiteral("The password-command %1 failed (exit code %2)%3")
                        .arg(program)
                        .arg(p.exitCode())
                        .arg(err.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + err));
    }
    const QByteArray out = p.readAllStandardOutput();
    qsizetype end = out.indexOf('\n');
    if (end < 0)
        end = out.size();
    QByteArray line = out.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return fail(what, QStringLiteral("no output"),
                    QStringLiteral("The password-command %1 printed no password.").arg(program));
    return QString::fromUtf8(line);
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
        if (tokens[i] == u"machine" && i + 1 < tokens.size() && tokens[i + 1].compare(host, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace pelnar::mail
