#include "database/listhistory.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/donotmail.h"
#include "platform/datetimetext.h"

namespace pelnar::listhistory {

Status recordSize(Database& db, const QDate& day, qint64 addresses) {
    return runStatement(db,
                        QStringLiteral("INSERT INTO listsize (day, addresses) VALUES (?, ?) "
                                       "ON CONFLICT (day) DO UPDATE SET addresses = excluded.addresses"),
                        {day.toString(Qt::ISODate), addresses}, QStringLiteral("record list size"))
        .map([](qint64) {});
}

Result<std::vector<DaySize>> sizes(Database& db) {
    std::vector<DaySize> out;
    auto q =
        PreparedStatement::prepare(db, QStringLiteral("SELECT day, addresses FROM listsize ORDER BY day"),
                                   QStringLiteral("read list sizes"));
    if (!q)
        return tl::unexpected(q.error());
    Status read = q->forEachRow([&](const PreparedStatement& row) {
        const QDate day = QDate::fromString(row.text(0), Qt::ISODate);
        if (day.isValid())
            out.push_back({day, row.integer(1)});
    });
    if (!read)
        return tl::unexpected(read.error());
    return out;
}

QString reasonName(Reason reason) {
    switch (reason) {
    case Reason::ReturnedMail:
        return QStringLiteral("Returned mail");
    case Reason::SubjectHeading:
        return QStringLiteral("Subject heading");
    case Reason::ByHand:
        return QStringLiteral("By hand");
    case Reason::Other:
        break;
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
        if (const auto when = platform::parseDateTime(e.date))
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
