#include "importexport/listcleaning.h"

#include "platform/textfile.h"

namespace pelnar::importexport {

QString replaceAll(const QString& text, const QString& find, const QString& replacement) {
    if (find.isEmpty())
        return text;
    QString out = text;
    out.replace(find, replacement, Qt::CaseSensitive);
    return out;
}

QString commasToLines(const QString& text) {
    const QStringList pieces = text.split(u',', Qt::KeepEmptyParts);
    QString out;
    for (qsizetype i = pieces.size() - 2; i >= 0; --i) {
        out += pieces[i];
        out += platform::crlf;
    }
    return out;
}

QString linesContaining(const QStringList& lines, const QString& text) {
    QString out;
    for (const QString& line : lines) {
        if (line.contains(text, Qt::CaseSensitive)) {
            out += line;
            out += platform::crlf;
        }
    }
    return out;
}

QString linesToText(const QStringList& lines) {
    QString out;
    for (const QString& line : lines) {
        out += line;
        out += platform::crlf;
    }
    return out;
}

} // namespace pelnar::importexport

namespace pelnar::importexport {

QString withCrlf(const QString& boxText) {
    QString out;
    out.reserve(boxText.size() + boxText.size() / 16);
    for (qsizetype i = 0; i < boxText.size(); ++i) {
        const QChar c = boxText[i];
        if (c == u'\n' && (i == 0 || boxText[i - 1] != u'\r'))
            out += u'\r';
        out += c;
    }
    return out;
}

} // namespace pelnar::importexport
