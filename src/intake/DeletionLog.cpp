#include "intake/DeletionLog.h"

#include "platform/datetimetext.h"

namespace pelnar::deletionlog {

QString block(const QString& dateLine, const QString& boxText) {
    return dateLine + QStringLiteral("\r\n") + boxText + QStringLiteral("\r\n\r\n\r\n");
}

bool deletesByAddress(const QString& key) {
    for (qsizetype at = key.indexOf(u'@'); at >= 0; at = key.indexOf(u'@', at + 1))
        if (at > 0 && at + 1 < key.size())
            return true;
    return false;
}

Keys keysOfLines(const QStringList& lines) {
    Keys keys;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty() || (i == 0 && datetimetext::parse(line)))
            continue;
        keys.all << line;
        if (deletesByAddress(line))
            keys.addresses << line;
    }
    return keys;
}

QString viewText(const QStringList& lines) {
    QString text;
    for (const QString& line : lines) {
        text += QStringLiteral("\r\n");
        text += line;
    }
    return text;
}

} // namespace pelnar::deletionlog
