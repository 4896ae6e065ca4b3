#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace pelnar::platform {

QString defaultFolder() {
#ifdef Q_OS_WIN
    const QString folder = QStringLiteral("C:\\Pelnar\\");
#else
    const QString folder = QDir::homePath() + QStringLiteral("/Pelnar/");
#endif
    QDir().mkpath(folder);
    return QDir::toNativeSeparators(folder);
}

QString defaultDatabasePath() {
    return defaultFolder() + QStringLiteral("Pelnar.db");
}
QString defaultLogPath() {
    return defaultFolder() + QStringLiteral("log.log");
}
QString systemLogPath() {
    return defaultFolder() + QStringLiteral("system.log");
}

QString configFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Torvane");
}

QString helpDocument() {
    // Next to an uninstalled build the source tree's copy is the current one.
    const QString installed = QStringLiteral(PELNAR_HELP_INSTALLED);
    const QString source = QStringLiteral(PELNAR_HELP_SOURCE);
    const QString besideExe =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/pelnar/help/index.html");
    for (const QString& candidate : {besideExe, installed, source})
        if (QFileInfo::exists(candidate))
            return QFileInfo(candidate).absoluteFilePath();
    return installed;
}

} // namespace pelnar::platform
