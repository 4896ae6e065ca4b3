#pragma once

#include "platform/Error.h"
#include "platform/Progress.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <vector>

namespace pelnar {

class Database;

namespace addressimport {

// Files larger than this are refused before they are read: the text, its
// prepared pieces and the view's snapshot must fit in memory side by side.
inline constexpr qint64 kMaxFileBytes = qint64(128) << 20;

// The page cache an import works with, in KiB.
inline constexpr int kImportCacheKiB = 64 * 1024;

inline const QString TooLarge = QStringLiteral("The specified file is too large.");

// An import that stored nothing: the error with the sentence "No address could
// be imported: <reason>", which callers show as it stands.
Error nothingImported(Error e);

// The prepared list of an import: the fields of the file (separated by "," and
// line ends) that contain "@", each split again at every space. The pieces are
// views into the file's text, so a million addresses cost a few bytes each.
class PreparedList {
  public:
    PreparedList() = default;
    explicit PreparedList(QString text);

    qsizetype size() const { return qsizetype(spans_.size()); }
    bool isEmpty() const { return spans_.empty(); }
    QStringView piece(qsizetype i) const {
        return QStringView(text_).mid(spans_[size_t(i)].start, spans_[size_t(i)].length);
    }
    QStringList pieces() const;
    // The pieces joined with "," (no separator at the start or the end).
    QString joined() const;

  private:
    struct Span {
        qsizetype start;
        qsizetype length;
    };
    QString text_;
    std::vector<Span> spans_;
};

// Reads an import file: a clear error for a missing or unreadable file, one
// that is not text, or one larger than kMaxFileBytes (TooLarge).
[[nodiscard]] Result<QString> readFile(const QString& path);

// What an import stored.
struct Stored {
    qint64 added = 0;         // new rows
    qint64 skipped = 0;       // pieces the table refused (an address it already holds)
    qint64 removedBefore = 0; // master only: addresses left out because they are on the do-not-mail list
};

// Adds one row per piece to <table>(email), from the last piece to the first,
// in one transaction; rows the unique index refuses are skipped, rows already in
// the table are never replaced; into master, addresses on the do-not-mail
// list are left out. While another program holds the write lock, waiting(ms)
// is called (see Database::writeTransaction). Any row the database answers
// with an error stops the import; the error's text says how many rows stay
// stored (nothingImported() when none) and is shown as it stands. progress
// counts the pieces stored.
[[nodiscard]] Result<Stored> store(Database& db, const QString& table, const PreparedList& list,
                                   const std::function<void(int)>& waiting = {},
                                   const Progress& progress = {});

} // namespace addressimport
} // namespace pelnar
