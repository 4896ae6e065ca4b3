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

Status SettingsStore::writeStartupDefaults() {
    Status stored;
    if (read(keys::LogFile).isEmpty())
        stored = write(keys::LogFile, platform::defaultLogPath());
    if (read(keys::Database).isEmpty())
        if (Status s = write(keys::Database, platform::defaultDatabasePath()); !s && stored)
            stored = s;
    return stored;
}

QString SettingsStore::databaseLocation() {
    const QString stored = read(keys::Database);
    return stored.isEmpty() ? platform::defaultDatabasePath() : stored;
}

QString SettingsStore::logFile() {
    const QString stored = read(keys::LogFile);
    return stored.isEmpty() ? platform::defaultLogPath() : stored;
}

QStringList SettingsStore::logFiles() {
    return {logFile(), platform::systemLogPath()};
}

} // namespace pelnar
