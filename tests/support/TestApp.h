#pragma once

#include "app/Kestrane.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/mail/MailSystem.h"
#include "settings/SettingsStore.h"
#include "support/ScriptedUi.h"
#include "support/TestHome.h"

#include <QDateTime>
#include <memory>

namespace pelnar::test {

// A clock the test sets and steps.
class FakeClock final : public Clock {
  public:
    QDateTime now() const override { return now_; }
    void set(const QDateTime& t) { now_ = t; }
    void advanceSecs(qint64 s) { now_ = now_.addSecs(s); }

  private:
    QDateTime now_ = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 30));
};

// The whole program on a temporary home: settings store, scripted Ui, the real
// mail layer (its profiles file in the temporary configuration folder), a fake
// clock. The window is built by window(), after the test has prepared the
// settings it wants to start with.
class TestApp {
  public:
    TestApp();
    ~TestApp();

    TestHome home;
    SettingsStorage storage;
    SettingsStore settings;
    ScriptedUi ui;
    mail::MailSystem mail;
    FakeClock clock;

    Kestrane& window();
    bool hasWindow() const { return bool(window_); }

    // Chooses a new database of the engine ("sqlite", "postgresql": see
    // test::newDatabaseLocation) in the settings; before window().
    void useEngine(const QString& engine);
    // The database the settings choose: the default file when none is set.
    QString database();

  private:
    std::unique_ptr<Kestrane> window_;
};

} // namespace pelnar::test
