#include "importexport/addressimport.h"

#include "database/AddressInserter.h"
#include "database/Database.h"
#include "platform/textfile.h"

#include <QFileInfo>

namespace pelnar::addressimport {

namespace {

bool isFieldEnd(QChar c) {
    return c == u',' || c == u'\r' || c == u'\n';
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

Error nothingImported(Error e) {
    e.userText = QStringLiteral("No address could be imported: %1").arg(e.message());
    return e;
}

Result<QString> readFile(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() > kMaxFileBytes)
        return fail(QStringLiteral("read import file"), QStringLiteral("too large"), TooLarge);
    return textfile::readText(path, kMaxFileBytes);
}

Result<Stored> store(Database& db, const QString& table, const PreparedList& list,
                     const std::function<void(int)>& waiting, const Progress& progress) {
    // Into master no address of the do-not-mail list goes back.
    const bool guarded = table.compare(schema::Master, Qt::CaseInsensitive) == 0;
    auto inserter = AddressInserter::open(
        db, table, guarded ? AddressInserter::Options::Guarded : AddressInserter::Options::None,
        kImportCacheKiB);
    if (!inserter)
        return tl::unexpected(nothingImported(inserter.error()));

    Stored stored;
    bool rolledBack = false;
    const auto take = [&stored](const AddressInserter::Counts& counts) {
        stored.added = counts.added;
        stored.skipped = counts.alreadyThere;
        stored.removedBefore = counts.doNotMail;
    };
    const Status s = db.writeTransaction(
        [&]() -> Status {
            for (qsizetype i = list.size() - 1; i >= 0; --i) {
                // Any refused row (a damaged file, a full disk, an I/O error)
                // stops the import: going on would pass rows over in silence.
                // A full disk or an I/O error makes the engine roll the whole
                // transaction back.
                if (Status inserted = inserter->insert(list.piece(i)); !inserted) {
                    rolledBack = inserter->rolledBack();
                    take(inserter->counts());
                    return inserted;
                }
                report(progress, list.size() - i, list.size());
            }
            const Result<AddressInserter::Counts> counts = inserter->finish();
            if (!counts) {
                rolledBack = inserter->rolledBack();
                return tl::unexpected(counts.error());
            }
            take(*counts);
            return {};
        },
        waiting);
    if (!s) {
        Error e = s.error();
        // A failed commit, like a rollback, keeps nothing of this import.
        const bool nothingKept = rolledBack || e.what == QStringLiteral("commit");
        const qint64 kept = nothingKept ? 0 : stored.added;
        if (kept == 0)
            return tl::unexpected(nothingImported(e));
        e.userText = QStringLiteral("The import stopped after %1 of %2 addresses: %3. The %1 addresses "
                                    "before it are stored.")
                         .arg(kept)
                         .arg(list.size())
                         .arg(s.error().message());
        return tl::unexpected(e);
    }
    return stored;
}

} // namespace pelnar::addressimport
