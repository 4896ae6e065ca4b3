#pragma once

#include "platform/mail/Profile.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace pelnar {

class Ui;
namespace mail {
class LogonPrompt;
}

// "Mail accounts": lists the accounts of profiles.ini and adds, edits, removes
// and tests them. There is no password box: an account names a password
// command, or the password comes from ~/.netrc or is asked once per session;
// an OAuth2 account names a token command instead.
class AccountsDialog : public QDialog {
    Q_OBJECT
  public:
    AccountsDialog(mail::Profiles& profiles, Ui& ui, mail::LogonPrompt* prompt, QWidget* parent = nullptr);

    // Reads the accounts again and selects the first (or the named) one.
    void reload(const QString& select = {});

    QListWidget* accountList;   // the mail accounts
    QLineEdit* accountName;     // "Name"
    QLineEdit* incoming;        // "Incoming mail"
    QLineEdit* user;            // "User"
    QLineEdit* outgoing;        // "Outgoing mail"
    QLineEdit* from;            // "From address"
    QComboBox* signOn;          // "Password", "OAuth2 (XOAUTH2)", "OAuth2 (OAUTHBEARER)"
    QLineEdit* passwordCommand; // "Password command"
    QLineEdit* tokenCommand;    // OAuth2: the program that prints an access token
    QLineEdit* caFile;          // "Certificates"
    QPushButton* caFileBrowse;  // "Browse…"
    QCheckBox* isDefault;       // "Use this account when no profile name is given"
    QCheckBox* listUnsubscribe; // sent mail carries an unsubscribe header
    QCheckBox* readWholeInbox;  // every retrieval reads the whole Inbox, not only new mail
    QPushButton* cmdNew;        // "New"
    QPushButton* cmdRemove;     // "Remove"
    QPushButton* cmdSave;       // "Save"
    QPushButton* cmdTest;       // "Test connection"
    QPushButton* cmdClose;      // "Close"

    void cmdNew_Click();
    void cmdRemove_Click();
    void cmdSave_Click();
    void cmdTest_Click();
    void caFileBrowse_Click();

    // How long the test waits for a silent server (seconds).
    void setTestTimeoutSeconds(int seconds) { testTimeout_ = seconds; }

  private:
    mail::Profile formAccount() const;
    void showAccount(const mail::Profile& account);
    void accountSelected();
    // The command box of the chosen sign-on method is the one that can be filled in.
    void signOnChanged();

    mail::Profiles& profiles_;
    Ui& ui_;
    mail::LogonPrompt* prompt_;
    QList<mail::Profile> accounts_;
    QString editing_; // the saved name of the account in the form; empty for a new one
    int testTimeout_ = 30;
};

} // namespace pelnar
