#include "importexport/csv.h"

#include <array>

namespace pelnar::importexport {

QChar detectSeparator(QStringView text) {
    const std::array<QChar, 3> candidates = {u',', u';', u'\t'};
    std::array<qsizetype, 3> counts = {0, 0, 0};
    bool inQuotes = false;
    for (const QChar c : text) {
        if (c == u'"') {
            inQuotes = !inQuotes; // a doubled quote toggles twice
        } else if (!inQuotes) {
            if (c == u'\r' || c == u'\n')
                break;
            for (size_t i = 0; i < candidates.size(); ++i)
                if (c == candidates[i])
                    ++counts[i];
        }
    }
    size_t best = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

QList<QStringList> parseCsv(QStringView text, QChar separator) {
    if (text.startsWith(QChar(0xFEFF)))
        text = text.mid(1);
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quotedField = false; // the current field began with a quote
    bool inQuotes = false;
    auto endField = [&]() {
        record << field;
        field.clear();
        quotedField = false;
    };
    auto endRecord = [&]() {
        endField();
        const bool blank = record.size() == 1 && record.first().isEmpty();
        if (!blank)
            records << record;
        record.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c != u'"') {
                field += c;
            } else if (i + 1 < n && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == u'"' && field.isEmpty() && !quotedField) {
            inQuotes = quotedField = true;
        } else if (c == separator) {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRecord();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty() || quotedField || !record.isEmpty())
        endRecord();
    return records;
}

QString csvQuoted(const QString& field) {
    bool needs = false;
    for (const QChar c : field)
        needs = needs || c == u',' || c == u'"' || c == u'\r' || c == u'\n';
    if (!needs)
        return field;
    QString out = field;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

bool isFormulaLike(QStringView field) {
    qsizetype i = 0;
    while (i < field.size() && field[i] == u'\'')
        ++i;
    if (i == field.size())
        return false;
    const QChar c = field[i];
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

QString csvExported(const QString& field) {
    if (!isFormulaLike(field))
        return csvQuoted(field);
    QString out = u'\'' + field;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QString withoutFormulaGuard(const QString& field) {
    if (field.startsWith(u'\'') && isFormulaLike(QStringView(field).mid(1)))
        return field.mid(1);
    return field;
}

} // namespace pelnar::importexport
