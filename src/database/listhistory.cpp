#include "database/listhistory.h"

#include "database/Database.h"
#include "database/donotmail.h"
#include "platform/datetimetext.h"

#include <QSqlError>
#include <QSqlQuery>

namespace pelnar::listhistory {

Status recordSize(Database& db, const QDate& day, qint64 addresses) {
    QSqlQuery q(db.connection());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO listsize (day, addresses) VALUES (?, ?)"));
    q.addBindValue(day.toString(Qt::ISODate));
    q.addBindValue(addresses);
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("record list size"), q.lastError()));
    return {};
}

Result<std::vector<DaySize>> sizes(Database& db) {
    std::vector<DaySize> out;
    QSqlQuery q(db.connection());
    if (!q.exec(QStringLiteral("SELECT day, addresses FROM listsize ORDER BY day")))
        return tl::unexpected(Database::errorOf(QStringLiteral("read list sizes"), q.lastError()));
    while (q.next()) {
        const QDate day = QDate::fromString(q.value(0).toString(), Qt::ISODate);
        if (day.isValid())
            out.push_back({day, q.value(1).toLongLong()});
    }
    return out;
}

QString reasonName(Reason reason) {
    switch (reason) {
    case Reason::ReturnedMail: return QStringLiteral("Returned mail");
    case Reason::SubjectHeading: return QStringLiteral("Subject heading");
    case Reason::ByHand: return QStringLiteral("By hand");
    case Reason::Other: break;
    }
    return QStringLiteral("From the deletion log");
}

Reason reasonOf(const QString& reasonText) {
    const QString r = reasonText.trimmed();
    if (r.compare(donotmail::ReturnedMail, Qt::CaseInsensitive) == 0)
        return Reason::ReturnedMail;
    if (r.compare(donotmail::DeletedByHand, Qt::CaseInsensitive) == 0)
        return Reason::ByHand;
    if (r.compare(donotmail::DeletionLog, Qt::CaseInsensitive) == 0)
        return Reason::Other;
    return Reason::SubjectHeading;
}

Result<std::vector<Removal>> removals(Database& db) {
    auto entries = donotmail::list(db);
    if (!entries)
        return tl::unexpected(entries.error());
    std::vector<Removal> out;
    out.reserve(entries->size());
    for (const donotmail::Entry& e : *entries)
        if (const auto when = datetimetext::parse(e.date))
            out.push_back({*when, reasonOf(e.reason)});
    return out;
}

std::vector<Week> perWeek(const std::vector<Removal>& removals, const QDate& today, int weeks) {
    std::vector<Week> out(size_t(std::max(weeks, 0)));
    const QDate lastMonday = today.addDays(1 - today.dayOfWeek());
    for (int i = 0; i < weeks; ++i)
        out[size_t(i)].monday = lastMonday.addDays(7 * (i - weeks + 1));
    for (const Removal& r : removals) {
        const qint64 days = out.empty() ? -1 : out.front().monday.daysTo(r.when.date());
        if (days < 0 || days >= qint64(weeks) * 7)
            continue;
        ++out[size_t(days / 7)].counts[int(r.reason)];
    }
    return out;
}

} // namespace pelnar::listhistory
