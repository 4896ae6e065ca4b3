#pragma once

#include "app/support.h"

#include <QObject>

namespace pelnar {

class Kestrane;

// Tab "Create Group" and "Create Group" of tab "Send Mail".
class GroupCommands : public QObject {
    Q_OBJECT
  public:
    explicit GroupCommands(Kestrane& window);

    void Command29_Click();     // "Create Group": save the address box as a group file
    void Command30_Click();     // "Make a text file of all addresses"
    void Command41_Click();     // "Make smaller groups"
    void cmdUpdateToDB_Click(); // "Update": store the group list in the group table

    // The end of the failure message of "Make a text file of all addresses".

  private:
    void failAllAddresses();
    Kestrane& w_;
};

} // namespace pelnar
