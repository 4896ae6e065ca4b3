#pragma once

#include "database/Database.h"
#include "platform/Error.h"

#include <QString>

namespace pelnar {

// What changing one address of master came to.
enum class AddressChange {
    Changed,         // the row now holds the new address
    UnknownOld,      // master holds no row with the old address: nothing changed
    NewAlreadyThere, // another row already holds the new address: nothing changed
};

// Changes the one master row whose email equals oldEmail (letter case ignored,
// as the unique index compares) to newEmail, stored as given. Refuses, without
// changing anything, when no row holds oldEmail or another row holds newEmail.
Result<AddressChange> changeMasterAddress(Database& db, const QString& oldEmail, const QString& newEmail);

// The number of rows of master or system (any other name fails).
Result<qint64> tableRowCount(Database& db, const QString& table);

} // namespace pelnar
