#include "support/TestHome.h"

#include <QDir>

namespace pelnar::test {

TestHome::TestHome() {
    oldHome_ = qgetenv("HOME");
    hadConfig_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    oldConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", dir_.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/.config")).toUtf8());
    QDir().mkpath(dir_.path() + QStringLiteral("/.config"));
}

TestHome::~TestHome() {
    qputenv("HOME", oldHome_);
    if (hadConfig_)
        qputenv("XDG_CONFIG_HOME", oldConfig_);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

QString TestHome::defaultFolder() const {
    return dir_.path() + QStringLiteral("/Pelnar/");
}
QString TestHome::configFolder() const {
    return dir_.path() + QStringLiteral("/.config/Torvane");
}
QString TestHome::databasePath() const {
    return defaultFolder() + QStringLiteral("Pelnar.db");
}

} // namespace pelnar::test
