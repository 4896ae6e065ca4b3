#pragma once

#include "platform/mail/Profile.h"

#include <QObject>
#include <QPointer>

namespace pelnar {

class Kestrane;
class AccountsDialog;

// "Mail accounts…" on tab "Set Properties /  Log": the accounts of the mail layer.
class AccountCommands : public QObject {
    Q_OBJECT
  public:
    explicit AccountCommands(Kestrane& window);

    void cmdAccounts_Click();
    // The dialog while it is open (for tests).
    AccountsDialog* dialog() const;

  private:
    Kestrane& w_;
    mail::Profiles profiles_;
    QPointer<AccountsDialog> dialog_;
};

} // namespace pelnar
