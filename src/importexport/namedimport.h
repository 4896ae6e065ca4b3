#pragma once

#include "platform/Error.h"
#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>
#include <vector>

namespace pelnar {

class Database;

namespace importexport {

// One row of a CSV file with names.
struct Contact {
    QString email;
    QString name;
};

// The e-mail and name columns a header record names (letter case, spaces and
// a byte-order mark ignored); -1 for a column it does not name.
struct Columns {
    int email = -1;
    int name = -1;
};
Columns headerColumns(const QStringList& header);

// The address in an e-mail cell: the cell without the spaces around it, or
// the part in <...> of "Name <address>"; empty when that is not one address
// (no "@" with text on both sides, or a space, comma, ";" or bracket in it).
QString addressIn(const QString& cell);

// A CSV file whose first record names an e-mail column: its rows in file
// order, and the cells of that column that hold no address. A cell that
// starts with a single quote before a formula-like text loses that quote
// (withoutFormulaGuard), so that the program's own export reads back.
struct Contacts {
    QChar separator;
    std::vector<Contact> rows;
    QStringList notAddresses;
};
// Nothing when the text is not such a file (then it is read the plain way).
std::optional<Contacts> readContacts(QStringView text);

// What storing a file's rows did, for the closing message.
struct ContactsOutcome {
    qint64 added = 0;
    qint64 alreadyThere = 0; // in the table already (or twice in the file)
    qint64 doNotMail = 0;    // skipped: on the do-not-mail list
    QStringList notAddresses;
};
// The closing message of an import of contacts, with the first few cells
// that were not addresses.
QString contactsSummary(const ContactsOutcome& outcome);

// Adds the rows to <table> in file order, in one transaction: email, and the
// name where the table has a name column. An address already there keeps its
// row and name; addresses for which skip() is true are not added. A failure
// keeps none of the rows and says so (importexport::nothingImported), to be
// shown as it stands. progress counts the rows read.
using SkipAddress = std::function<bool(const QString& email)>;
[[nodiscard]] Result<ContactsOutcome> storeContacts(Database& db, const QString& table, bool withNames,
                                                    const Contacts& contacts, const SkipAddress& skip,
                                                    const Progress& progress = {});

} // namespace importexport
} // namespace pelnar
