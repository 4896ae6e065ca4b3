#include "platform/textfile.h"

#include "platform/filesafety.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pelnar::platform {

namespace {

// Windows-1252 for the bytes 0x80..0x9F; the rest maps to Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeCp1252(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

Error writeError(const QString& path, const QString& detail) {
    return Error{
        QStringLiteral("write file"), detail,
        QStringLiteral("The file %1 could not be written: %2. The file is as it was.").arg(path, detail)};
}

// Writes the bytes and syncs the file to the disk; the failure's detail says why.
[[nodiscard]] Status writeSynced(QFileDevice& file, const QByteArray& bytes) {
    bool written = file.write(bytes) == bytes.size() && file.flush();
#ifdef Q_OS_UNIX
    written = written && ::fsync(file.handle()) == 0;
#endif
    if (written)
        return {};
    return fail(QStringLiteral("write file"),
                file.errorString().isEmpty() ? QString::fromLocal8Bit(strerror(errno)) : file.errorString());
}

// Control characters beyond a trailing run of NULs (the tail a crash can
// leave), a run of NULs counting once (a torn tail that later blocks followed);
// TAB, LF, FF and CR are the text's own.
qsizetype strayControls(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == QChar(0))
        --end;
    qsizetype controls = 0;
    for (qsizetype i = 0; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0 && i > 0 && text[i - 1] == QChar(0))
            continue;
        if (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\f' && c != u'\r')
            ++controls;
    }
    return controls;
}

// What checkText reads of a file to decide.
constexpr qint64 kTextSample = 64 * 1024;

} // namespace

Status syncFolderOf(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("sync folder"), QString::fromLocal8Bit(strerror(errno)));
    const bool synced = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    if (!synced)
        return fail(QStringLiteral("sync folder"), QString::fromLocal8Bit(strerror(error)));
#else
    Q_UNUSED(path);
#endif
    return {};
}

Status replaceFile(const QString& path, const QByteArray& bytes) {
    if (Status target = platform::checkWritable(path); !target)
        return target;
    // QSaveFile writes a temporary file beside the target, syncs it to the disk
    // and renames it over the target: a reader or a crash sees the old file or
    // the new one, never a cut one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return tl::unexpected(writeError(path, file.errorString()));
    if (Status written = writeSynced(file, bytes); !written) {
        file.cancelWriting();
        file.commit(); // removes the temporary file
        return tl::unexpected(writeError(path, written.error().detail));
    }
    if (!file.commit())
        return tl::unexpected(writeError(path, file.errorString()));
    // The rename is on the disk only once the folder is.
    if (Status synced = syncFolderOf(path); !synced)
        return tl::unexpected(writeError(path, synced.error().detail));
    return {};
}

std::optional<QSysInfo::Endian> utf16Order(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE"))
        return QSysInfo::LittleEndian;
    if (bytes.startsWith("\xFE\xFF"))
        return QSysInfo::BigEndian;
    return std::nullopt;
}

QString decodeText(const QByteArray& bytes) {
    if (const auto order = utf16Order(bytes)) {
        QStringDecoder utf16(*order == QSysInfo::LittleEndian ? QStringDecoder::Utf16LE
                                                              : QStringDecoder::Utf16BE,
                             QStringDecoder::Flag::Stateless);
        return utf16.decode(QByteArrayView(bytes).sliced(2));
    }
    QByteArray body = bytes;
    if (body.startsWith("\xEF\xBB\xBF"))
        body.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return decodeCp1252(body);
}

QStringList splitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

bool looksBinary(const QByteArray& bytes) {
    return bytes.contains('\0');
}

Result<QString> readText(const QString& path, qint64 maxBytes, Nuls nuls) {
    if (Status readable = platform::checkReadable(path); !readable)
        return tl::unexpected(readable.error());
    QFile file;
    if (Status opened = platform::openRegularFile(file, path); !opened)
        return tl::unexpected(opened.error());
    if (file.size() > maxBytes)
        return fail(QStringLiteral("read file"), QStringLiteral("too large"),
                    QStringLiteral("The file %1 is too large to be read.").arg(path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("read file"), file.errorString(),
                    QStringLiteral("The file %1 could not be read: %2").arg(path, file.errorString()));
    // UTF-16 holds NUL bytes in every ASCII character: look for NUL characters
    // once it is decoded.
    const QString text = decodeText(bytes);
    if (nuls == Nuls::Refused && (utf16Order(bytes) ? text.contains(QChar(0)) : looksBinary(bytes)))
        return fail(QStringLiteral("read file"), QStringLiteral("binary"),
                    QStringLiteral("The file %1 is not a text file.").arg(path));
    return text;
}

Result<QStringList> readLines(const QString& path, qint64 maxBytes, Nuls nuls) {
    auto text = readText(path, maxBytes, nuls);
    if (!text)
        return tl::unexpected(text.error());
    return splitLines(*text);
}

bool looksLikeText(const QString& text) {
    return strayControls(text) * 20 <= text.size();
}

Status checkText(const QString& path) {
    if (!QFileInfo::exists(path))
        return {};
    if (Status readable = platform::checkReadable(path); !readable)
        return readable;
    QFile file;
    if (Status opened = platform::openRegularFile(file, path); !opened)
        return opened;
    const QByteArray head = file.read(kTextSample);
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("read file"), file.errorString(),
                    QStringLiteral("The file %1 could not be read: %2").arg(path, file.errorString()));
    if (!looksLikeText(decodeText(head)))
        return fail(QStringLiteral("read file"), QStringLiteral("binary"),
                    QStringLiteral("The file %1 is not a text file.").arg(path));
    return {};
}

Status writeText(const QString& path, const QString& text) {
    return replaceFile(path, text.toUtf8());
}

Status appendText(const QString& path, const QString& text) {
    if (Status target = platform::checkWritable(path); !target)
        return target;
    const bool existed = QFileInfo::exists(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return tl::unexpected(writeError(path, file.errorString()));
    const qint64 oldSize = file.size();
    if (Status written = writeSynced(file, text.toUtf8()); !written) {
        // Cut a part-written block off again, so the file is as it was.
        file.resize(oldSize);
        file.close();
        return tl::unexpected(writeError(path, written.error().detail));
    }
    file.close();
    if (!existed)
        if (Status synced = syncFolderOf(path); !synced)
            return tl::unexpected(writeError(path, synced.error().detail));
    return {};
}

Status writeLines(const QString& path, const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += crlf;
    }
    return writeText(path, text);
}

} // namespace pelnar::platform
