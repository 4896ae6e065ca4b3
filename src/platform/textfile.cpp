#include "platform/textfile.h"

#include "platform/filesafety.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace pelnar::textfile {

namespace {

// Windows-1252 for the bytes 0x80..0x9F; the rest maps to Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeCp1252(const QByteArray& bytes) {
    QString out;
    out.resize(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        out[i] = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

Status writeBytes(const QString& path, const QString& text, QIODevice::OpenMode mode) {
    QFile file(path);
    if (!file.open(mode))
        return fail(QStringLiteral("write file"), file.errorString(),
                    QStringLiteral("The file %1 could not be written: %2").arg(path, file.errorString()));
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(QStringLiteral("write file"), file.errorString(),
                    QStringLiteral("The file %1 could not be written: %2").arg(path, file.errorString()));
    file.close();
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("write file"), file.errorString(),
                    QStringLiteral("The file %1 could not be written: %2").arg(path, file.errorString()));
    return {};
}

} // namespace

QString decode(const QByteArray& bytes) {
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

bool looksBinary(const QByteArray& bytes) { return bytes.contains('\0'); }

Result<QString> readText(const QString& path, qint64 maxBytes) {
    if (Status readable = filesafety::checkReadable(path); !readable)
        return tl::unexpected(readable.error());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("read file"), file.errorString(),
                    QStringLiteral("The file %1 could not be read: %2").arg(path, file.errorString()));
    if (file.size() > maxBytes)
        return fail(QStringLiteral("read file"), QStringLiteral("too large"),
                    QStringLiteral("The file %1 is too large to be read.").arg(path));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("read file"), file.errorString(),
                    QStringLiteral("The file %1 could not be read: %2").arg(path, file.errorString()));
    if (looksBinary(bytes))
        return fail(QStringLiteral("read file"), QStringLiteral("binary"),
                    QStringLiteral("The file %1 is not a text file.").arg(path));
    return decode(bytes);
}

Result<QStringList> readLines(const QString& path, qint64 maxBytes) {
    auto text = readText(path, maxBytes);
    if (!text)
        return tl::unexpected(text.error());
    return splitLines(*text);
}

Status writeText(const QString& path, const QString& text) {
    return writeBytes(path, text, QIODevice::WriteOnly | QIODevice::Truncate);
}

Status appendText(const QString& path, const QString& text) {
    return writeBytes(path, text, QIODevice::WriteOnly | QIODevice::Append);
}

Status writeLines(const QString& path, const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += line;
        text += crlf;
    }
    return writeText(path, text);
}

} // namespace pelnar::textfile
