#include "database/backup.h"

#include "database/PreparedStatement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sqlite3.h>

namespace pelnar::dbcopy {

namespace {

constexpr int kBusyMs = 10000;

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

// The engine's failure, told in the operation's own sentence.
Error engineError(const QString& what, sqlite3* db, const QString& sentence) {
    Error e = db ? pelnar::engineError(db, what) : Error{what, QStringLiteral("out of memory"), {}};
    e.userText = sentence.arg(e.detail);
    return e;
}

[[nodiscard]] Result<Handle> openFile(const QString& path, int flags, const QString& what,
                                      const QString& sentence) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    Handle db(raw);
    if (rc != SQLITE_OK)
        return tl::unexpected(engineError(what, raw, sentence));
    sqlite3_busy_timeout(raw, kBusyMs);
    return db;
}

// Steps the backup to its end, telling the progress between steps.
int copyPages(sqlite3_backup* b, const Progress& progress, int pagesPerStep) {
    int rc;
    do {
        rc = sqlite3_backup_step(b, pagesPerStep);
        const int total = sqlite3_backup_pagecount(b);
        if (progress && total > 0)
            progress(int(qint64(total - sqlite3_backup_remaining(b)) * 100 / total));
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    return rc;
}

} // namespace

Status backup(const QString& source, const QString& target, const Progress& progress, int pagesPerStep) {
    const QString what = QStringLiteral("backup");
    const QString sentence =
        QStringLiteral("The database could not be copied to %1: %2").arg(QDir::toNativeSeparators(target));
    auto src = openFile(source, SQLITE_OPEN_READONLY, what, sentence);
    if (!src)
        return tl::unexpected(src.error());
    // One read transaction for the whole copy: the moment the copy shows.
    if (sqlite3_exec(src->get(), "BEGIN; SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK)
        return tl::unexpected(engineError(what, src->get(), sentence));

    const QFileInfo info(target);
    const QString partial = info.absolutePath() + QStringLiteral("/.") + info.fileName() + u'.' +
                            QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".partial");
    Status copied;
    {
        auto dest = openFile(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, what, sentence);
        if (!dest) {
            QFile::remove(partial);
            return tl::unexpected(dest.error());
        }
        sqlite3_backup* b = sqlite3_backup_init(dest->get(), "main", src->get(), "main");
        if (!b) {
            copied = tl::unexpected(engineError(what, dest->get(), sentence));
        } else {
            const int rc = copyPages(b, progress, pagesPerStep);
            sqlite3_backup_finish(b);
            // A copy is one self-contained file: out of write-ahead mode, so
            // reading it later needs no -wal or -shm beside it.
            if (rc != SQLITE_DONE || sqlite3_exec(dest->get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr,
                                                  nullptr) != SQLITE_OK)
                copied = tl::unexpected(engineError(what, dest->get(), sentence));
        }
    }
    sqlite3_exec(src->get(), "COMMIT", nullptr, nullptr, nullptr);
    if (copied &&
        std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0)
        copied = fail(what, QString::fromLocal8Bit(std::strerror(errno)),
                      sentence.arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (!copied)
        QFile::remove(partial);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        QFile::remove(partial + QString::fromLatin1(suffix));
    return copied;
}

Result<qint64> checkCopy(const QString& path) {
    const QString what = QStringLiteral("restore");
    const QString sentence =
        QStringLiteral("%1 is not a Pelnar database copy: %2").arg(QDir::toNativeSeparators(path));
    if (!QFileInfo(path).isFile())
        return fail(what, QStringLiteral("no such file"), sentence.arg(QStringLiteral("no such file")));
    auto db = openFile(path, SQLITE_OPEN_READONLY, what, sentence);
    if (!db)
        return tl::unexpected(db.error());
    auto scalarText = [&](const QByteArray& sql) -> std::optional<QString> {
        auto statement = PreparedStatement::prepare(db->get(), sql, what);
        if (!statement || !statement->step().value_or(false))
            return std::nullopt;
        return statement->text(0);
    };
    const std::optional<QString> check = scalarText(QByteArrayLiteral("PRAGMA quick_check"));
    if (!check)
        return tl::unexpected(engineError(what, db->get(), sentence));
    if (*check != QStringLiteral("ok"))
        return fail(what, *check, sentence.arg(*check));
    const std::optional<QString> rows = scalarText(QByteArrayLiteral("SELECT count(*) FROM master"));
    if (!rows)
        return fail(what, QStringLiteral("no master table"),
                    sentence.arg(QStringLiteral("it holds no address list")));
    return rows->toLongLong();
}

Status restore(const QString& copy, const QString& live, const Progress& progress, int pagesPerStep) {
    const QString what = QStringLiteral("restore");
    const QString sentence =
        QStringLiteral("The list could not be restored from %1: %2").arg(QDir::toNativeSeparators(copy));
    auto src = openFile(copy, SQLITE_OPEN_READONLY, what, sentence);
    if (!src)
        return tl::unexpected(src.error());
    auto dest = openFile(live, SQLITE_OPEN_READWRITE, what, sentence);
    if (!dest)
        return tl::unexpected(dest.error());
    sqlite3_backup* b = sqlite3_backup_init(dest->get(), "main", src->get(), "main");
    if (!b)
        return tl::unexpected(engineError(what, dest->get(), sentence));
    const int rc = copyPages(b, progress, pagesPerStep);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE)
        return tl::unexpected(engineError(what, dest->get(), sentence));
    return {};
}

QString datedCopyPath(const QString& live, const QDateTime& when) {
    const QFileInfo info(live);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-before-restore-") +
           when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + suffix;
}

} // namespace pelnar::dbcopy
