#include "intake/deletionlog.h"

#include "platform/datetimetext.h"

namespace pelnar::intake {

namespace {
bool isControl(QChar c) {
    return c.category() == QChar::Other_Control;
}
} // namespace

QString cleanDeletionText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (!isControl(c) || c == u'\t' || c == u'\r' || c == u'\n')
            out += c;
    return out;
}

QString deletionBlock(const QString& dateLine, const QString& boxText) {
    return cleanDeletionText(dateLine + QStringLiteral("\r\n") + boxText) + QStringLiteral("\r\n\r\n\r\n");
}

bool deletesByAddress(const QString& key) {
    for (qsizetype at = key.indexOf(u'@'); at >= 0; at = key.indexOf(u'@', at + 1))
        if (at > 0 && at + 1 < key.size())
            return true;
    return false;
}

DeletionKeys keysOfLines(const QStringList& lines) {
    DeletionKeys keys;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = cleanDeletionText(lines[i]);
        if (line.isEmpty() || (i == 0 && platform::parseDateTime(line)))
            continue;
        keys.all << line;
        if (deletesByAddress(line))
            keys.addresses << line;
    }
    return keys;
}

QString deletionViewText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += QStringLiteral("\r\n");
        for (qsizetype i = 0; i < line.size(); ++i) {
            const char16_t c = line[i].unicode();
            if (c == 0 && i > 0 && line[i - 1] == QChar(0))
                continue;
            if (c < 0x20 && c != u'\t')
                text += QChar(char16_t(0x2400 + c));
            else if (c == 0x7F)
                text += QChar(char16_t(0x2421));
            else
                text += line[i];
        }
    }
    return text;
}

} // namespace pelnar::intake
