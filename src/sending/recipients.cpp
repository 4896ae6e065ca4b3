#include "sending/recipients.h"

#include "groups/addressfile.h"
#include "platform/textfile.h"

namespace pelnar::sending {

QStringList cutRecipients(const QString& trimmedText) {
    // Positions instead of copies of the rest: a box may hold many thousand addresses.
    QStringList recipients;
    qsizetype from = 0;
    const qsizetype n = trimmedText.size();
    while (from < n) {
        const qsizetype semicolon = trimmedText.indexOf(u';', from);
        const qsizetype end = semicolon < 0 ? n : semicolon;
        recipients << trimmedText.mid(from, end - from);
        from = semicolon < 0 ? n : semicolon + 1;
    }
    return recipients;
}

QString joinReversed(const QStringList& entries) {
    QString box;
    for (qsizetype i = entries.size() - 1; i >= 1; --i)
        box += entries[i] + u';';
    if (!entries.isEmpty())
        box += entries[0];
    return box;
}

QString appendRecipient(const QString& box, const QString& entry) {
    return box + entry + QStringLiteral("; ");
}

QString addressFileBoxText(const QStringList& lines) {
    QString accumulated;
    for (const QString& line : lines)
        accumulated += line + textfile::crlf;
    return groups::keepAddressPieces(accumulated);
}

} // namespace pelnar::sending
