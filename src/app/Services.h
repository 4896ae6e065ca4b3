#pragma once

namespace pelnar {
class SettingsStore;
class Ui;
class Clock;
namespace mail {
class MailSystem;
}

// The collaborators of the main window, given at construction so a test can
// build the whole window on a temporary home with scripted answers.
struct Services {
    SettingsStore& settings;
    Ui& ui;
    mail::MailSystem& mail;
    Clock& clock;
};

} // namespace pelnar
