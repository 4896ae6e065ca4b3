#include "platform/filesafety.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <map>
#include <sys/stat.h>

namespace pelnar::platform {

namespace {

QMutex& registryMutex() {
    static QMutex mutex;
    return mutex;
}

// Open database paths, counted per open connection.
std::map<QString, int>& registry() {
    static std::map<QString, int> open;
    return open;
}

// The absolute path with the folder's links resolved; the file itself may not exist yet.
QString normalized(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return QDir::cleanPath((folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName());
}

const QStringList& companionSuffixes() {
    static const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                      QStringLiteral("-journal")};
    return suffixes;
}

} // namespace

void holdDatabase(const QString& path) {
    QMutexLocker lock(&registryMutex());
    ++registry()[normalized(path)];
}

void releaseDatabase(const QString& path) {
    QMutexLocker lock(&registryMutex());
    auto found = registry().find(normalized(path));
    if (found != registry().end() && --found->second <= 0)
        registry().erase(found);
}

bool sameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
#ifdef Q_OS_UNIX
    struct stat sa {
    }, sb{};
    if (::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
        ::stat(QFile::encodeName(b).constData(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
    return normalized(a) == normalized(b);
}

bool isOpenDatabaseFile(const QString& path) {
    QStringList open;
    {
        QMutexLocker lock(&registryMutex());
        for (const auto& [file, count] : registry())
            open << file;
    }
    for (const QString& database : open)
        for (const QString& suffix : companionSuffixes())
            if (sameFile(path, database + suffix))
                return true;
    return false;
}

Status checkReadable(const QString& path) {
    if (isOpenDatabaseFile(path))
        return fail(QStringLiteral("read file"), QStringLiteral("open database"),
                    QStringLiteral("%1 belongs to the open database; it cannot be used as a text file.")
                        .arg(QDir::toNativeSeparators(path)));
    return {};
}

Status checkWritable(const QString& path, const QStringList& logs) {
    if (isOpenDatabaseFile(path))
        return fail(QStringLiteral("write file"), QStringLiteral("open database"),
                    QStringLiteral("%1 belongs to the open database; nothing was written.")
                        .arg(QDir::toNativeSeparators(path)));
    for (const QString& log : logs)
        if (sameFile(path, log))
            return fail(QStringLiteral("write file"), QStringLiteral("log file"),
                        QStringLiteral("%1 is one of Pelnar's log files; nothing was written.")
                            .arg(QDir::toNativeSeparators(path)));
    return {};
}

} // namespace pelnar::platform
