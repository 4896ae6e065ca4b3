#include "intake/returnedmail.h"

namespace pelnar::intake {

std::vector<std::optional<QString>> Parse(const QString& text, const QString& separator) {
    std::vector<std::optional<QString>> result(1, QString());
    if (separator.isEmpty() || !text.contains(separator))
        return {text};
    qsizetype start = 0;
    size_t write = 0;
    size_t size = 1;
    for (;;) {
        result.resize(size);
        const qsizetype at = text.indexOf(separator, start);
        result[write] = text.mid(start, at - start);
        // An empty piece is overwritten by the next one.
        if (!result[write]->isEmpty())
            ++write;
        start = at + separator.size();
        ++size;
        if (text.indexOf(separator, start) < 0) {
            result.resize(size);
            result[write] = text.mid(start);
            return result;
        }
    }
}

QString candidates(const QString& text) {
    QString cleaned = platform::trimSpaces(text);
    // One character after the other, in this order; then the CRLF pairs.
    for (QChar c : QStringView(u"[]<>{};:/\\"))
        cleaned.replace(c, u' ');
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    QStringList kept;
    // Cut at every single space: two spaces in a row give an empty word.
    for (const QString& word : cleaned.split(u' '))
        if (word.contains(u'@'))
            kept << word;
    return kept.join(u' ');
}

QStringList itemsOfCandidates(const QString& joined) {
    if (joined.isEmpty())
        return {};
    if (joined.count(u'@') == 1)
        return {joined};
    const QString list = joined.split(u' ').join(u',') + u',';
    QStringList items;
    for (const auto& element : Parse(list, QStringLiteral(","))) {
        if (!element || element->isEmpty())
            break;
        items << *element;
    }
    return items;
}

QStringList itemsOfMessage(const QString& sender, const QString& text) {
    return QStringList{sender} + itemsOfCandidates(candidates(text));
}

QString deletionListText(const QStringList& items) {
    QString text;
    for (const QString& item : items) {
        text += QStringLiteral("\r\n");
        text += item;
    }
    return text;
}

} // namespace pelnar::intake
