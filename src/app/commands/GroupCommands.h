#pragma once

#include "app/commands/CommandParts.h"
#include "app/support.h"

#include <QObject>

namespace pelnar {

// Tab "Create Group" and "Create Group" of tab "Send Mail".
class GroupCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        DataView* Data2;
        CreateGroupPage* createGroup;
        PropertiesPage* properties;
        SendMailPage* sendMail;
        RefreshView refreshView;
        LogCommands* log;
        SendCommands* sending;
    };
    GroupCommands(const Parts& parts, QObject* parent);

    void Command29_Click();     // "Create Group": save the address box as a group file
    void Command30_Click();     // "Make a text file of all addresses"
    void Command41_Click();     // "Make smaller groups"
    void cmdUpdateToDB_Click(); // "Update": store the group list in the group table

    // The end of the failure message of "Make a text file of all addresses".

  private:
    void failAllAddresses();
    Parts p_;
};

} // namespace pelnar
