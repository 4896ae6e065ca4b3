#pragma once

#include "platform/mail/MailSystem.h"

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace pelnar {

// The mail logon dialogue: describes a new mail account (incoming and outgoing
// server, user, sender address) and takes a password for this session only.
class LogonDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit LogonDialog(QWidget* parent = nullptr);

    QLineEdit* incoming;       // "Incoming mail:"
    QLineEdit* user;           // "User:"
    QLineEdit* password;       // "Password:", for this session only
    QLineEdit* outgoing;       // "Outgoing mail:"
    QLineEdit* from;           // "From address:"
    QDialogButtonBox* buttons; // "OK" (enabled for a readable incoming address) and "Cancel"

    // What the boxes hold, as the new profile and the session's password.
    mail::LogonPrompt::NewProfile newProfile() const;

  private:
    void updateOk();
};

// The desktop's logon prompt: the dialogue above, and a password box.
class DesktopLogonPrompt final : public mail::LogonPrompt {
  public:
    explicit DesktopLogonPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    std::optional<NewProfile> createProfile() override;
    std::optional<Secret> password(const mail::Profile& profile) override;

  private:
    QWidget* parent_;
};

// The password of a PostgreSQL database (url, no password in it) for user, for
// this session only; nothing when the user cancels. The question names the
// role, the database and the server.
QString databasePasswordText(const QString& url, const QString& user);
std::optional<Secret> askDatabasePassword(QWidget* parent, const QString& url, const QString& user);
// The window's way of asking for database passwords (for SessionPasswords):
// the dialog above over the active window, asked on the window's thread only.
// A connection opened on another thread while no password is known fails
// instead of waiting on a dialog the window's thread may never get to show.
std::optional<Secret> askDatabasePasswordInWindow(const QString& url, const QString& user);

} // namespace pelnar
