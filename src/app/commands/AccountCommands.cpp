#include "app/commands/AccountCommands.h"

#include "app/AccountsDialog.h"
#include "app/pages/PropertiesPage.h"
#include "platform/paths.h"

#include <QPushButton>

namespace pelnar {

AccountCommands::AccountCommands(const Parts& parts, QObject* parent)
    : QObject(parent), p_(parts), profiles_(platform::configFolder()) {
    connect(p_.properties->cmdAccounts, &QPushButton::clicked, this, &AccountCommands::cmdAccounts_Click);
}

AccountsDialog* AccountCommands::dialog() const {
    return dialog_;
}

void AccountCommands::cmdAccounts_Click() {
    if (!dialog_) {
        // No logon prompt here: a test of an account without a password
        // command or ~/.netrc entry says that it needs one.
        dialog_ = new AccountsDialog(profiles_, p_.services.ui, nullptr, p_.window);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        dialog_->setModal(true);
    } else {
        dialog_->reload();
    }
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

} // namespace pelnar
