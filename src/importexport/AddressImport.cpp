#include "importexport/AddressImport.h"

#include "database/Database.h"
#include "platform/textfile.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <memory>
#include <sqlite3.h>

namespace pelnar::addressimport {

namespace {

bool isFieldEnd(QChar c) { return c == u',' || c == u'\r' || c == u'\n'; }

bool isListed(sqlite3_stmt* lookup, QStringView address) {
    sqlite3_bind_text16(lookup, 1, address.utf16(), int(address.size() * 2), SQLITE_STATIC);
    const bool found = sqlite3_step(lookup) == SQLITE_ROW;
    sqlite3_reset(lookup);
    return found;
}

} // namespace

// A field ends at "," or at a line end (CRLF, LF or a lone CR). A field without
// "@" is dropped, which also drops the empty fields of empty lines. A kept field
// is cut at every space; the empty parts that doubled or edge spaces leave are
// not addresses and are dropped too.
PreparedList::PreparedList(QString text) : text_(std::move(text)) {
    const QChar* data = text_.constData();
    const qsizetype n = text_.size();
    qsizetype start = 0;
    while (start <= n) {
        qsizetype end = start;
        bool hasAt = false;
        while (end < n && !isFieldEnd(data[end])) {
            hasAt = hasAt || data[end] == u'@';
            ++end;
        }
        if (hasAt) {
            qsizetype part = start;
            for (qsizetype i = start; i <= end; ++i) {
                if (i == end || data[i] == u' ') {
                    if (i > part)
                        spans_.push_back(Span{part, i - part});
                    part = i + 1;
                }
            }
        }
        start = end + 1;
    }
}

QStringList PreparedList::pieces() const {
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out << piece(i).toString();
    return out;
}

QString PreparedList::joined() const {
    qsizetype total = 0;
    for (const Span& s : spans_)
        total += s.length + 1;
    QString out;
    out.reserve(total);
    for (qsizetype i = 0; i < size(); ++i) {
        if (i > 0)
            out += u',';
        out += piece(i);
    }
    return out;
}

Result<QString> readFile(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > kMaxFileBytes)
        return fail(QStringLiteral("read import file"), QStringLiteral("too large"), TooLarge);
    return textfile::readText(path, kMaxFileBytes);
}

Result<Stored> store(Database& db, const QString& table, const PreparedList& list,
                     const std::function<void(int)>& waiting) {
    // Qt SQL costs several microseconds per bound row, which doubles the time
    // of a million-row import, so the loop talks to SQLite directly, inside the
    // transaction begun on the same connection.
    sqlite3* h = db.handle();
    if (!h)
        return fail(QStringLiteral("import"), QStringLiteral("The database connection is not an SQLite one."));
    QString quoted = table;
    quoted.replace(u'"', QStringLiteral("\"\""));
    // Into master no address of the do-not-mail list goes back.
    const bool guarded = table.compare(QStringLiteral("master"), Qt::CaseInsensitive) == 0;
    const QByteArray sql =
        (guarded ? QStringLiteral("INSERT OR IGNORE INTO \"%1\" (email) SELECT ?1 "
                                  "WHERE NOT EXISTS (SELECT 1 FROM donotmail WHERE email = ?1)")
                 : QStringLiteral("INSERT OR IGNORE INTO \"%1\" (email) VALUES (?)"))
            .arg(quoted)
            .toUtf8();
    auto prepare = [h](const QByteArray& text) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK) {
            sqlite3_finalize(raw);
            raw = nullptr;
        }
        return std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)>(raw, sqlite3_finalize);
    };
    const auto insert = prepare(sql);
    if (!insert)
        return tl::unexpected(db.lastError(QStringLiteral("import")));
    const auto listed = guarded ? prepare(QByteArrayLiteral("SELECT 1 FROM donotmail WHERE email = ?")) : prepare({});
    if (guarded && !listed)
        return tl::unexpected(db.lastError(QStringLiteral("import")));

    // A bigger page cache while the rows go in keeps the unique index in memory;
    // the connection's own size comes back afterwards.
    QSqlQuery pragma(db.connection());
    pragma.exec(QStringLiteral("PRAGMA cache_size"));
    const QVariant oldCache = pragma.next() ? pragma.value(0) : QVariant();
    pragma.finish();
    pragma.exec(QStringLiteral("PRAGMA cache_size=-%1").arg(kImportCacheKiB));

    Stored stored;
    bool rolledBack = false;
    const Status s = db.writeTransaction(
        [&]() -> Status {
            for (qsizetype i = list.size() - 1; i >= 0; --i) {
                const QStringView piece = list.piece(i);
                sqlite3_bind_text16(insert.get(), 1, piece.utf16(), int(piece.size() * 2), SQLITE_STATIC);
                const int rc = sqlite3_step(insert.get());
                if (rc == SQLITE_DONE && sqlite3_changes(h) > 0)
                    ++stored.added;
                else if (rc == SQLITE_DONE && guarded && isListed(listed.get(), piece))
                    ++stored.removedBefore;
                else if (rc == SQLITE_DONE)
                    ++stored.skipped;
                sqlite3_reset(insert.get());
                // Any other answer (a damaged file, a full disk, an I/O error)
                // stops the import: going on would pass rows over in silence.
                // A full disk or an I/O error makes SQLite roll the whole
                // transaction back.
                if (rc != SQLITE_DONE) {
                    rolledBack = sqlite3_get_autocommit(h) != 0;
                    return tl::unexpected(db.lastError(QStringLiteral("import")));
                }
            }
            return {};
        },
        waiting);
    if (oldCache.isValid())
        pragma.exec(QStringLiteral("PRAGMA cache_size=%1").arg(oldCache.toLongLong()));
    if (!s) {
        Error e = s.error();
        // A failed commit, like a rollback, keeps nothing of this import.
        const bool nothingKept = rolledBack || e.what == QStringLiteral("commit");
        const qint64 kept = nothingKept ? 0 : stored.added;
        e.userText = kept == 0 ? QStringLiteral("No address could be imported: %1").arg(s.error().message())
                               : QStringLiteral("The import stopped after %1 of %2 addresses: %3. The %1 addresses "
                                                "before it are stored.")
                                     .arg(kept)
                                     .arg(list.size())
                                     .arg(s.error().message());
        return tl::unexpected(e);
    }
    return stored;
}

} // namespace pelnar::addressimport
