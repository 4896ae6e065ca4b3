#include "groups/addressfile.h"

#include "platform/textfile.h"

#include <QStringList>

namespace pelnar::groups {

QString keepAddressPieces(const QString& text) {
    QStringList kept;
    for (const QString& piece : text.split(u';', Qt::KeepEmptyParts))
        if (piece.contains(u'@'))
            kept << piece;
    return kept.join(QStringLiteral("; "));
}

QString allAddressesText(const RowSet& rows, int column, const std::function<void(int)>& progress) {
    QString text;
    const qint64 n = rows.rowCount();
    int shown = -1;
    for (qint64 r = 0; r < n; ++r) {
        text += rows.value(r, column);
        text += platform::crlf;
        const int percent = int(r * 100 / n);
        if (progress && percent != shown) {
            shown = percent;
            progress(percent);
        }
    }
    return text;
}

QString storedGroupList(const QString& list) {
    return u' ' + list + u' ';
}

} // namespace pelnar::groups
