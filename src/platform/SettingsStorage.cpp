#include "platform/SettingsStorage.h"

#include <QDir>
#include <QSettings>

namespace pelnar {

namespace {

// The stored spelling of a name among the existing ones, else the name itself.
QString existingSpelling(const QStringList& names, const QString& wanted) {
    for (const QString& name : names)
        if (name.compare(wanted, Qt::CaseInsensitive) == 0)
            return name;
    return wanted;
}

// The application's file name: "Torvane" for every spelling of it, others lower case.
QString appFileName(const QString& app) {
    if (app.compare(QStringLiteral("Torvane"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Torvane.ini");
    return app.toLower() + QStringLiteral(".ini");
}

QString sectionOf(QSettings& s, const QString& section) {
    return existingSpelling(s.childGroups(), section);
}

QString keyOf(QSettings& s, const QString& section, const QString& key) {
    s.beginGroup(sectionOf(s, section));
    const QString spelled = existingSpelling(s.childKeys(), key);
    s.endGroup();
    return spelled;
}

} // namespace

SettingsStorage::SettingsStorage(QString folder) : folder_(std::move(folder)) {}
SettingsStorage::~SettingsStorage() = default;

QString SettingsStorage::fileFor(const QString& app) const {
    return folder_ + u'/' + appFileName(app);
}

QSettings& SettingsStorage::open(const QString& app) {
    const QString name = appFileName(app);
    if (!settings_ || openApp_ != name) {
        QDir().mkpath(folder_);
        settings_ = std::make_unique<QSettings>(fileFor(app), QSettings::IniFormat);
        openApp_ = name;
    }
    settings_->sync(); // another process may have written since
    return *settings_;
}

std::optional<QString> SettingsStorage::value(const QString& app, const QString& section,
                                              const QString& key) {
    QSettings& s = open(app);
    const QString group = sectionOf(s, section);
    const QString name = keyOf(s, section, key);
    s.beginGroup(group);
    std::optional<QString> result;
    if (s.contains(name))
        result = s.value(name).toString();
    s.endGroup();
    return result;
}

namespace {
[[nodiscard]] Status synced(QSettings& s) {
    s.sync();
    if (s.status() == QSettings::NoError)
        return {};
    const QString file = s.fileName();
    return fail(QStringLiteral("store setting"), QStringLiteral("cannot write %1").arg(file),
                QStringLiteral("The setting could not be stored: %1 cannot be written.").arg(file));
}
} // namespace

Status SettingsStorage::setValue(const QString& app, const QString& section, const QString& key,
                                 const QString& value) {
    QSettings& s = open(app);
    const QString group = sectionOf(s, section);
    const QString name = keyOf(s, section, key);
    s.beginGroup(group);
    s.setValue(name, value);
    s.endGroup();
    Status stored = synced(s);
    if (!stored)
        settings_.reset(); // the next read sees the file as it is
    return stored;
}

Status SettingsStorage::remove(const QString& app, const QString& section, const QString& key) {
    QSettings& s = open(app);
    const QString group = sectionOf(s, section);
    const QString name = keyOf(s, section, key);
    s.beginGroup(group);
    if (s.contains(name))
        s.remove(name);
    s.endGroup();
    Status stored = synced(s);
    if (!stored)
        settings_.reset();
    return stored;
}

} // namespace pelnar
