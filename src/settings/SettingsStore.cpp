#include "settings/SettingsStore.h"

#include "platform/paths.h"

namespace pelnar {

QString SettingsStore::read(const QString& app, const QString& section, const QString& key,
                            const QString& def) {
    return storage_.value(app, section, key).value_or(def);
}

Status SettingsStore::write(const QString& app, const QString& section, const QString& key,
                            const QString& value) {
    return storage_.setValue(app, section, key, value);
}

Status SettingsStore::remove(const QString& app, const QString& section, const QString& key) {
    return storage_.remove(app, section, key);
}

void SettingsStore::writeStartupDefaults() {
    // A settings file that cannot be written leaves them unstored; the start
    // goes on, and the first command that stores a setting tells the user.
    if (read(keys::LogFile).isEmpty())
        (void)write(keys::LogFile, platform::defaultLogPath());
    if (read(keys::Database).isEmpty())
        (void)write(keys::Database, platform::defaultDatabasePath());
}

QStringList SettingsStore::logFiles() {
    QString cumulative = read(keys::LogFile);
    if (cumulative.isEmpty())
        cumulative = platform::defaultLogPath();
    return {cumulative, platform::systemLogPath()};
}

} // namespace pelnar
