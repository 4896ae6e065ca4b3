#include "database/arrayliteral.h"

namespace pelnar {

QString arrayLiteral(const std::vector<qint64>& numbers) {
    QString out;
    out.reserve(qsizetype(numbers.size()) * 8 + 2);
    out += u'{';
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i > 0)
            out += u',';
        out += QString::number(numbers[i]);
    }
    out += u'}';
    return out;
}

QString arrayLiteral(const std::vector<std::optional<QString>>& texts) {
    qsizetype size = 2;
    for (const auto& t : texts)
        size += (t ? t->size() : 4) + 3;
    QString out;
    out.reserve(size);
    out += u'{';
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += u',';
        if (!texts[i]) {
            out += QStringLiteral("NULL");
            continue;
        }
        out += u'"';
        for (QChar c : *texts[i]) {
            if (c == u'"' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    out += u'}';
    return out;
}

} // namespace pelnar
