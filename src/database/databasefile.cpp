#include "database/databasefile.h"

#include "database/PreparedStatement.h"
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
    const int opened =
        sqlite3_open_v2(uriOf(path).constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    std::unique_ptr<sqlite3, Closer> db(raw);
    if (opened != SQLITE_OK)
        return tl::unexpected(
            readError(QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened))));
    // A file that is not SQLite fails when its schema is read.
    const auto failed = [raw](const Error& e) -> Result<Kind> {
        if (sqlite3_errcode(raw) == SQLITE_NOTADB)
            return Kind::NotSqlite;
        return tl::unexpected(e);
    };
    Result<PreparedStatement> schema =
        PreparedStatement::prepare(raw, QByteArrayLiteral("SELECT type, lower(name) FROM sqlite_master"),
                                   QStringLiteral("open database"));
    if (!schema)
        return failed(schema.error());
    bool any = false, master = false, system = false;
    for (;;) {
        const Result<bool> row = schema->step();
        if (!row)
            return failed(row.error());
        if (!*row)
            break;
        any = true;
        const bool table = schema->utf8(0) == "table";
        master = master || (table && schema->utf8(1) == "master");
        system = system || (table && schema->utf8(1) == "system");
    }
    if (!any)
        return Kind::Empty;
    return master && system ? Kind::Pelnar : Kind::Foreign;
}

bool isDefaultPath(const QString& path) {
    return QFileInfo(path).absoluteFilePath() ==
           QFileInfo(platform::defaultDatabasePath()).absoluteFilePath();
}

Error refusal(Kind kind) {
    const QString words =
        kind == Kind::Foreign
            ? QStringLiteral("it holds another program's tables, not Pelnar's. The file was left as it is.")
            : QStringLiteral("it is not an SQLite database. The file was left as it is.");
    return Error{QStringLiteral("open database"), words, words};
}

} // namespace pelnar::databasefile
