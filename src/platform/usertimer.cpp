#include "platform/usertimer.h"

#include <QProcess>
#include <QStandardPaths>

namespace pelnar::platform {

void askEnabled(QObject* context, const QString& unit, std::function<void()> whenEnabled) {
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (systemctl.isEmpty())
        return;
    auto* process = new QProcess(context);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    QObject::connect(
        process, &QProcess::finished, context,
        [process, whenEnabled = std::move(whenEnabled)](int exitCode, QProcess::ExitStatus status) {
            const QByteArray answer = process->readAllStandardOutput().trimmed();
            process->deleteLater();
            if (status == QProcess::NormalExit && exitCode == 0 && answer == "enabled")
                whenEnabled();
        });
    QObject::connect(process, &QProcess::errorOccurred, context, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(systemctl, {QStringLiteral("--user"), QStringLiteral("is-enabled"), unit});
}

} // namespace pelnar::platform
