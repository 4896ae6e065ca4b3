#pragma once

#include "platform/SettingsStorage.h"

#include <QString>
#include <QStringList>

namespace pelnar {

// The program's settings: named text values of application "Torvane",
// section "eAPP". Every command reads what it needs when it runs and writes a
// change at once; nothing is cached here.
class SettingsStore {
  public:
    explicit SettingsStore(SettingsStorage& storage) : storage_(storage) {}

    static inline const QString kApp = QStringLiteral("Torvane");
    static inline const QString kSection = QStringLiteral("eAPP");

    QString read(const QString& app, const QString& section, const QString& key, const QString& def = {});
    // A write or removal fails when the settings file cannot be written; the
    // caller tells the user and claims nothing was stored.
    [[nodiscard]] Status write(const QString& app, const QString& section, const QString& key,
                               const QString& value);
    [[nodiscard]] Status remove(const QString& app, const QString& section, const QString& key);

    // The same, for the program's own application and section.
    QString read(const QString& key, const QString& def = {}) { return read(kApp, kSection, key, def); }
    [[nodiscard]] Status write(const QString& key, const QString& value) {
        return write(kApp, kSection, key, value);
    }
    [[nodiscard]] Status remove(const QString& key) { return remove(kApp, kSection, key); }

    // A heading key counts as set when it holds a non-empty text.
    bool isSet(const QString& key) { return !read(key).isEmpty(); }

    // Start-up: "log file" and "Database" get their default paths when they read
    // empty; existing values are never replaced. Fails (with the first
    // failure) when the settings file cannot take them; the start goes on.
    [[nodiscard]] Status writeStartupDefaults();
    // "Database" and "log file" as a run uses them: the stored text, or the
    // default path when it is empty, which after start-up only happens when
    // the settings file could not take the default.
    QString databaseLocation();
    QString logFile();

    // The program's two log files: the cumulative log ("log file", its default
    // when empty) and the batch log. No user-named target may replace them.
    QStringList logFiles();

  private:
    SettingsStorage& storage_;
};

namespace keys {
inline const QString Database = QStringLiteral("Database");
inline const QString LogFile = QStringLiteral("log file");
inline const QString Profile = QStringLiteral("Profile");
inline const QString Filter = QStringLiteral("Filter");
inline const QString Filter1 = QStringLiteral("Filter1");
inline const QString Filter2 = QStringLiteral("Filter2");
inline const QString Delete = QStringLiteral("Delete");
inline const QString GetIsp = QStringLiteral("Get ISP");
inline const QString GetSubject = QStringLiteral("Get Subject");
inline const QString WarningMessages = QStringLiteral("WarningMessages");
// Returned mail: "yes" scans the whole text of each message for addresses, as
// the program did before it read delivery reports; anything else reads them precisely.
inline const QString PlainScan = QStringLiteral("Plain returned-mail scan");
// "yes": every stored delivery report with failed recipients counts as returned mail.
inline const QString EveryReport = QStringLiteral("Every delivery report");
// The user's own list addresses, never removed through returned mail.
inline const QString ListAddresses = QStringLiteral("List addresses");
// Soft bounces remove an address after this many (default 3) within this many days (default 30).
inline const QString SoftBounces = QStringLiteral("Soft bounces");
inline const QString SoftBounceDays = QStringLiteral("Soft bounce days");
} // namespace keys

} // namespace pelnar
