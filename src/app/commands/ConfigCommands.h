#pragma once

#include "app/commands/CommandParts.h"

#include <QObject>
#include <QString>
#include <optional>

namespace pelnar {

// The profile and database location commands of tab "Set Properties /  Log".
class ConfigCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        PropertiesPage* properties;
    };
    ConfigCommands(const Parts& parts, QObject* parent);

    void cmdGet_Click();    // profile "Get"
    void Command4_Click();  // profile "Apply / Change"
    void cmdDel1_Click();   // profile "Del"
    void cmdGet2_Click();   // database "Get"
    void Command35_Click(); // database "Apply / Change"

  private:
    void storeProfile(const QString& text);
    // The PostgreSQL URL in the database box, once the server took it; nothing
    // (and the user told why) when it did not.
    std::optional<QString> serverLocation();
    Parts p_;
};

namespace configtexts {
inline const QString AskProfile =
    QStringLiteral("This will allow you to login with a Profile name for Exchange / Internet Mail and other "
                   "Mail Services. Do you wish to proceed?");
inline const QString WriteProfile = QStringLiteral("Please write your Profile name in the text box.");
inline const QString ProfileAdded = QStringLiteral("Your Profile name has been added and stored!");
inline const QString AlreadySet = QStringLiteral("This path location is already set");
inline const QString AskChangeProfile = QStringLiteral("Are you sure you want to change your Profile name?");
inline const QString ProfileChangedTo = QStringLiteral("Your Profile name has been changed to ");
inline const QString AskDeleteProfile =
    QStringLiteral("Sometime a Profile is not needed. Are you sure you want to delete your Profile?");
inline const QString ProfileDeleted = QStringLiteral("Your Profile has been deleted");
inline const QString DatabaseWarning = QStringLiteral(
    "You may need to restart the application after you have changed the database location! Please note that "
    "if you "
    "point to an invalid database or file the application may hang and you may need to restart.");
inline const QString AskDatabase =
    QStringLiteral("This will change the database location. Do you wish to proceed?");
inline const QString GivePath = QStringLiteral("You must give the path to the database");
inline const QString DatabaseStored =
    QStringLiteral("The database location has been modified and the path stored");
inline const QString AskChangeDatabase =
    QStringLiteral("Are you sure you want to change the database location?");
inline const QString DatabaseChanged = QStringLiteral("Database location changed!!");
} // namespace configtexts

} // namespace pelnar
