#include "database/DatabaseFile.h"

#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <memory>
#include <sqlite3.h>

namespace pelnar::databasefile {

namespace {

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// A file that no connection uses is read as immutable: SQLite then makes no
// -shm or -wal beside it (a read-only open of a WAL file would, and leave
// them). A file with a write-ahead log is in use, and the log may hold its
// newest tables: that one is read plainly, read-only.
QByteArray uriOf(const QString& path) {
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    uri += QFileInfo::exists(path + QStringLiteral("-wal")) ? "?mode=ro" : "?mode=ro&immutable=1";
    return uri;
}

Error readError(const QString& detail) {
    return Error{QStringLiteral("open database"), detail, detail};
}

} // namespace

Result<Kind> inspect(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return Kind::Missing;
    if (info.isFile() && info.size() == 0)
        return Kind::Empty;
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(uriOf(path).constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (opened != SQLITE_OK)
        return tl::unexpected(readError(QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened))));
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v2(
        raw, "SELECT lower(name), type FROM sqlite_master", -1, &statement, nullptr);
    if (prepared != SQLITE_OK) {
        sqlite3_finalize(statement);
        if (prepared == SQLITE_NOTADB)
            return Kind::NotSqlite;
        return tl::unexpected(readError(QString::fromUtf8(sqlite3_errmsg(raw))));
    }
    bool any = false, master = false, system = false;
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
        any = true;
        const QByteArray name(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        const QByteArray type(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        master = master || (type == "table" && name == "master");
        system = system || (type == "table" && name == "system");
    }
    sqlite3_finalize(statement);
    if (stepped == SQLITE_NOTADB)
        return Kind::NotSqlite;
    if (stepped != SQLITE_DONE)
        return tl::unexpected(readError(QString::fromUtf8(sqlite3_errmsg(raw))));
    if (!any)
        return Kind::Empty;
    return master && system ? Kind::Pelnar : Kind::Foreign;
}

bool isDefaultPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath() == QFileInfo(paths::defaultDatabasePath()).absoluteFilePath();
}

Error refusal(Kind kind) {
    const QString words =
        kind == Kind::Foreign
            ? QStringLiteral("it holds another program's tables, not Pelnar's. The file was left as it is.")
            : QStringLiteral("it is not an SQLite database. The file was left as it is.");
    return Error{QStringLiteral("open database"), words, words};
}

} // namespace pelnar::databasefile
