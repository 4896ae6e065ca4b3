#include "sending/recipients.h"

#include "groups/addressfile.h"
#include "platform/counted.h"
#include "platform/mail/address.h"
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

RecipientCheck checkRecipients(const QStringList& recipients) {
    RecipientCheck check;
    for (const QString& r : recipients) {
        if (mail::usableAddress(r))
            check.usable << r;
        else
            check.unusable << r.trimmed();
    }
    return check;
}

namespace {

// One unusable recipient a line; the empty piece of ";;" named as such.
QString namedList(const QStringList& unusable) {
    QStringList lines;
    lines.reserve(unusable.size());
    for (const QString& r : unusable)
        lines << (r.isEmpty() ? QStringLiteral("(empty)") : r);
    return lines.join(u'\n');
}

} // namespace

QString leaveOutQuestion(const RecipientCheck& check) {
    const qsizetype all = check.usable.size() + check.unusable.size();
    const QString count =
        check.unusable.size() == 1
            ? QStringLiteral("1 of the %1 recipients is not a usable e-mail address:").arg(all)
            : QStringLiteral("%1 of the %2 recipients are not usable e-mail addresses:")
                  .arg(check.unusable.size())
                  .arg(all);
    return QStringLiteral("%1\n%2\n\nSend to the other %3 and leave %4 out? Cancel sends nothing.")
        .arg(count, namedList(check.unusable))
        .arg(check.usable.size())
        .arg(check.unusable.size() == 1 ? QStringLiteral("it") : QStringLiteral("these"));
}

QString noneUsableMessage(const RecipientCheck& check) {
    const QString count = check.unusable.size() == 1
                              ? QStringLiteral("The recipient is not a usable e-mail address:")
                              : QStringLiteral("None of the %1 recipients is a usable e-mail address:")
                                    .arg(check.unusable.size());
    return QStringLiteral("%1\n%2\n\nNothing was sent.").arg(count, namedList(check.unusable));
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
        accumulated += line + platform::crlf;
    return groups::keepAddressPieces(accumulated);
}

} // namespace pelnar::sending
