#pragma once

#include "app/commands/CommandParts.h"
#include "platform/mail/Profile.h"

#include <QObject>
#include <QPointer>

namespace pelnar {

class AccountsDialog;

// "Mail accounts…" on tab "Set Properties /  Log": the accounts of the mail layer.
class AccountCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        PropertiesPage* properties;
        QWidget* window; // the accounts dialog opens over it
    };
    AccountCommands(const Parts& parts, QObject* parent);

    void cmdAccounts_Click();
    // The dialog while it is open (for tests).
    AccountsDialog* dialog() const;

  private:
    Parts p_;
    mail::Profiles profiles_;
    QPointer<AccountsDialog> dialog_;
};

} // namespace pelnar
