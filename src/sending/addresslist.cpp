#include "sending/addresslist.h"

#include "database/Database.h"
#include "database/Query.h"

#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <sqlite3.h>

namespace pelnar::sending {

namespace {

Error sqliteError(sqlite3* handle) {
    const QString detail = QString::fromUtf8(sqlite3_errmsg(handle));
    return Error{QStringLiteral("list addresses"), detail,
                 QStringLiteral("The addresses could not be read from the database: %1").arg(detail)};
}

// True when master.email carries a unique index. Then every non-empty address
// is already distinct (the index ignores letter case, so it is stricter than
// DISTINCT), and a plain scan gives the same list without the cost of DISTINCT.
bool emailIsUnique(sqlite3* handle) {
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(handle, "SELECT name FROM pragma_index_list('master') WHERE \"unique\" = 1", -1, &list,
                           nullptr) != SQLITE_OK)
        return false;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> ownedList(list, sqlite3_finalize);
    while (sqlite3_step(list) == SQLITE_ROW) {
        sqlite3_stmt* info = nullptr;
        if (sqlite3_prepare_v2(handle, "SELECT name FROM pragma_index_info(?)", -1, &info, nullptr) != SQLITE_OK)
            continue;
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> ownedInfo(info, sqlite3_finalize);
        sqlite3_bind_text(info, 1, reinterpret_cast<const char*>(sqlite3_column_text(list, 0)), -1, SQLITE_TRANSIENT);
        int columns = 0;
        bool email = false;
        while (sqlite3_step(info) == SQLITE_ROW) {
            ++columns;
            email = sqlite3_stricmp(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)), "email") == 0;
        }
        if (columns == 1 && email)
            return true;
    }
    return false;
}

} // namespace

Result<QStringList> distinctAddresses(Database& db, const std::function<void(int)>& progress) {
    QSqlQuery count(db.connection());
    const qint64 total = count.exec(QStringLiteral("SELECT count(*) FROM master")) && count.next()
                             ? count.value(0).toLongLong()
                             : 0;
    count.finish();
    // A million addresses: read through SQLite's own interface, which is about
    // twice as fast here as Qt SQL's value-by-value path.
    sqlite3* handle = db.handle();
    if (!handle)
        return fail(QStringLiteral("list addresses"), QStringLiteral("no SQLite handle"));
    const Query query =
        Query::distinctEmail(schema::Master, Query::Condition::NotEmpty, QStringLiteral("email"));
    QString text = query.sql();
    if (emailIsUnique(handle))
        text.replace(QStringLiteral("SELECT DISTINCT email"), QStringLiteral("SELECT email"));
    sqlite3_stmt* statement = nullptr;
    const QByteArray sql = text.toUtf8();
    if (sqlite3_prepare_v2(handle, sql.constData(), int(sql.size()), &statement, nullptr) != SQLITE_OK)
        return tl::unexpected(sqliteError(handle));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(statement, sqlite3_finalize);
    QStringList addresses;
    addresses.reserve(total);
    int shown = -1;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        addresses << QString::fromUtf8(text, sqlite3_column_bytes(statement, 0));
        const int percent = total > 0 ? int(std::min<qint64>(99, (addresses.size() - 1) * 100 / total)) : 0;
        if (progress && percent != shown)
            progress(shown = percent);
    }
    if (rc != SQLITE_DONE)
        return tl::unexpected(sqliteError(handle));
    return addresses;
}

} // namespace pelnar::sending
