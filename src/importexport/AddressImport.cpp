#include "importexport/AddressImport.h"

#include "database/Database.h"
#include "platform/textfile.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace pelnar::addressimport {

namespace {

bool isFieldEnd(QChar c) { return c == u',' || c == u'\r' || c == u'\n'; }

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

Result<Stored> store(Database& db, const QString& table, const PreparedList& list) {
    Stored stored;
    QString quoted = table;
    quoted.replace(u'"', QStringLiteral("\"\""));
    QSqlQuery insert(db.connection());
    if (!insert.prepare(QStringLiteral("INSERT OR IGNORE INTO \"%1\" (email) VALUES (?)").arg(quoted)))
        return tl::unexpected(Database::errorOf(QStringLiteral("import"), insert.lastError()));
    const Status s = db.transaction([&]() -> Status {
        for (qsizetype i = list.size() - 1; i >= 0; --i) {
            insert.bindValue(0, list.piece(i).toString());
            // A row that cannot be stored is passed over; the rest still go in.
            if (insert.exec() && insert.numRowsAffected() > 0)
                ++stored.added;
            else
                ++stored.skipped;
        }
        insert.finish();
        return {};
    });
    if (!s)
        return tl::unexpected(s.error());
    return stored;
}

} // namespace pelnar::addressimport
