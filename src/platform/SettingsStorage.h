#pragma once

#include "platform/Error.h"

#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace pelnar {

// Per-user key-value storage of text under (application, section, key), kept in
// INI files in the configuration folder, one file per application. Names match
// regardless of letter case: the file keeps the spelling of the first write.
class SettingsStorage {
  public:
    explicit SettingsStorage(QString folder);
    ~SettingsStorage();

    std::optional<QString> value(const QString& app, const QString& section, const QString& key);
    // Both write the file at once and fail when it cannot be written (nothing is then stored).
    [[nodiscard]] Status setValue(const QString& app, const QString& section, const QString& key,
                                  const QString& value);
    [[nodiscard]] Status remove(const QString& app, const QString& section, const QString& key);

    QString fileFor(const QString& app) const;

  private:
    QSettings& open(const QString& app);
    QString folder_;
    std::unique_ptr<QSettings> settings_;
    QString openApp_;
};

} // namespace pelnar
