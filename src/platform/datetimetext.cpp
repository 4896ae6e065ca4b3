#include "platform/datetimetext.h"

#include <QLocale>

namespace pelnar::platform {

namespace {
QString timeFormat() {
    return QStringLiteral("HH:mm:ss");
}
} // namespace

QString formatDateTime(const QDateTime& when) {
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + u' ' + when.time().toString(timeFormat());
}

std::optional<QDateTime> parseDateTime(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const qsizetype space = text.lastIndexOf(u' ');
    if (space > 0) {
        const QLocale locale = QLocale::system();
        QDate date = locale.toDate(text.left(space), QLocale::ShortFormat);
        const QTime time = QTime::fromString(text.mid(space + 1), timeFormat());
        if (date.isValid() && time.isValid()) {
            // Two-digit years read back as 19xx; the program only writes times of this century.
            if (date.year() < 1970)
                date = date.addYears(100);
            return QDateTime(date, time);
        }
    }
    for (Qt::DateFormat f : {Qt::ISODate, Qt::RFC2822Date, Qt::TextDate}) {
        const QDateTime dt = QDateTime::fromString(text, f);
        if (dt.isValid())
            return dt;
    }
    return std::nullopt;
}

} // namespace pelnar::platform
