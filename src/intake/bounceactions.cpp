#include "intake/bounceactions.h"

#include "database/bouncecounts.h"
#include "platform/addresstext.h"
#include "platform/counted.h"
#include "platform/datetimetext.h"

#include <QSet>

namespace pelnar::intake {

using mail::BounceClass;

ReturnedMailOutcome& ReturnedMailOutcome::operator+=(const ReturnedMailOutcome& o) {
    removals.insert(removals.end(), o.removals.begin(), o.removals.end());
    hard += o.hard;
    afterSoft += o.afterSoft;
    softCounted += o.softCounted;
    refused += o.refused;
    return *this;
}

namespace {

QString detailOf(const mail::BouncedRecipient& r) {
    if (r.status.isEmpty() || r.reason.contains(r.status))
        return r.reason.isEmpty() ? r.status : r.reason;
    return r.reason.isEmpty() ? r.status : r.status + QStringLiteral(" ") + r.reason;
}

} // namespace

Result<ReturnedMailOutcome> actOnReturnedMail(Database& db, const std::vector<ReturnedRow>& rows,
                                              const NeverRemoved& never, const SoftRule& rule,
                                              const QDateTime& now, const Progress& progress) {
    if (auto reset = bouncecounts::resetByLaterMail(db); !reset)
        return tl::unexpected(reset.error());
    ReturnedMailOutcome out;
    QSet<QString> removed;
    qint64 read = 0;
    for (const ReturnedRow& row : rows) {
        const QDateTime when = platform::parseDateTime(row.date).value_or(now);
        const QString source = row.sender + u'|' + row.date + u'|' + row.subject;
        for (const mail::BouncedRecipient& r : failedRecipients(row, never)) {
            const QString key = platform::addressKey(r.address);
            if (removed.contains(key))
                continue;
            auto fresh = bouncecounts::record(db, {r.address, source, when, r.cls, r.status, r.reason});
            if (!fresh)
                return tl::unexpected(fresh.error());
            // A hard bounce is listed each time its message is read (deleting a
            // deleted address changes nothing, and a run whose log could not be
            // written must not forget it); everything else acts once per message.
            if (!*fresh && r.cls != BounceClass::Hard)
                continue;
            switch (r.cls) {
            case BounceClass::Hard:
                out.removals.push_back({r.address, QString(), QStringLiteral("hard bounce, ") + detailOf(r)});
                out.hard += *fresh ? 1 : 0;
                break;
            case BounceClass::Soft: {
                auto soft = bouncecounts::softSince(db, r.address, now.addDays(-rule.days));
                if (!soft)
                    return tl::unexpected(soft.error());
                if (*soft >= rule.bounces) {
                    out.removals.push_back(
                        {r.address,
                         QStringLiteral("%1 soft bounces in %2 days").arg(rule.bounces).arg(rule.days),
                         detailOf(r)});
                    ++out.afterSoft;
                } else {
                    ++out.softCounted;
                }
                break;
            }
            case BounceClass::SenderRefused:
                ++out.refused;
                break;
            case BounceClass::NotAFailure:
                break;
            }
            if (!out.removals.empty() && platform::addressKey(out.removals.back().address) == key) {
                removed.insert(key);
                if (Status s = bouncecounts::stopCounting(db, r.address); !s)
                    return tl::unexpected(s.error());
            }
        }
        report(progress, ++read, qint64(rows.size()));
    }
    return out;
}

QString outcomeLine(const ReturnedMailOutcome& o) {
    return QStringLiteral(
               "Returned mail: %1 removed as hard bounces, %2 removed after soft bounces, %3 counted, "
               "%4 refused because of the sender.")
        .arg(o.hard)
        .arg(o.afterSoft)
        .arg(platform::counted(o.softCounted, u"soft bounce", u"soft bounces"))
        .arg(o.refused);
}

} // namespace pelnar::intake
