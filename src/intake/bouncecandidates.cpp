#include "intake/bouncecandidates.h"

#include "platform/addresstext.h"
#include "platform/mail/bouncetext.h"

#include <QRegularExpression>

namespace pelnar::intake {

NeverRemoved::NeverRemoved(const QStringList& own) {
    for (const QString& a : own)
        if (!platform::bareAddress(a).isEmpty())
            own_.insert(platform::addressKey(a));
}

bool NeverRemoved::contains(const QString& address, const QString& sender) const {
    const QString key = platform::addressKey(address);
    return own_.contains(key) || key == platform::addressKey(sender) || isRoleAddress(address);
}

QStringList addressList(const QString& setting) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QStringList out;
    for (const QString& part : setting.split(separators, Qt::SkipEmptyParts))
        if (!platform::bareAddress(part).isEmpty())
            out << platform::bareAddress(part);
    return out;
}

bool isRoleAddress(const QString& address) {
    const QString key = platform::addressKey(address);
    const QString local = key.left(key.indexOf(u'@'));
    return local == u"postmaster" || local == u"mailer-daemon" || local == u"abuse" ||
           local == u"mailer_daemon" || local == u"mailerdaemon";
}

mail::BounceReading readingOf(const ReturnedRow& row) {
    if (auto stored = mail::decodeBounce(row.bounce))
        return *stored;
    return mail::readBounceText(row.subject, row.text);
}

std::vector<mail::BouncedRecipient> failedRecipients(const ReturnedRow& row, const NeverRemoved& never) {
    std::vector<mail::BouncedRecipient> out;
    for (const mail::BouncedRecipient& r : readingOf(row).recipients)
        if (r.cls != mail::BounceClass::NotAFailure && !never.contains(r.address, row.sender))
            out.push_back(r);
    return out;
}

} // namespace pelnar::intake
