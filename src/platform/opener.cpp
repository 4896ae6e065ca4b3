#include "platform/opener.h"

#include <QProcess>

namespace pelnar::platform {

Status openDocument(const QString& path, const QString& program, int waitMs) {
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->start();
    if (!process->waitForStarted(waitMs)) {
        const QString why = process->errorString();
        delete process;
        return fail(QStringLiteral("open document"), why,
                    QStringLiteral("%1 could not be shown: %2 could not be started.").arg(path, program));
    }
    if (!process->waitForFinished(waitMs)) {
        // Still running: the viewer is up. The process cleans itself up when it ends.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return {};
    }
    const bool shown = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    const QString said =
        QString::fromLocal8Bit(process->readAllStandardError()).trimmed().section(u'\n', 0, 0);
    const int code = process->exitCode();
    delete process;
    if (shown)
        return {};
    return fail(QStringLiteral("open document"), said,
                QStringLiteral("%1 could not be shown: %2 ended with code %3.").arg(path, program).arg(code));
}

} // namespace pelnar::platform
