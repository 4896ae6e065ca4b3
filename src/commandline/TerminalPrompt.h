#pragma once

#include "platform/mail/MailSystem.h"

#include <QString>

namespace pelnar::commandline {

// The logon dialogue of a run without the window, for mail accounts and
// database servers. It never makes up a profile, and it asks for a password
// only when a person sits at a terminal: on the controlling terminal, with echo
// off. Under a timer or cron there is no terminal, and the sign-on fails with
// the plain message instead of waiting for an answer that never comes.
class TerminalPrompt : public mail::LogonPrompt {
  public:
    // tty: the terminal to ask on (tests give a pseudo-terminal).
    explicit TerminalPrompt(QString tty = QStringLiteral("/dev/tty"));

    std::optional<NewProfile> createProfile() override;
    std::optional<Secret> password(const mail::Profile& profile) override;
    // A PostgreSQL server's password (url names the database, user the role).
    std::optional<Secret> databasePassword(const QString& url, const QString& user);
    // A password was wanted while no terminal was there to ask on.
    bool wantedWithoutTerminal() const { return wantedWithoutTerminal_; }

  private:
    std::optional<Secret> ask(const QString& question);
    QString tty_;
    bool wantedWithoutTerminal_ = false;
};

// The questions asked on the terminal.
QString passwordQuestion(const mail::Profile& profile);
QString databasePasswordQuestion(const QString& url, const QString& user);

} // namespace pelnar::commandline
