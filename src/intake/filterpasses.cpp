#include "intake/filterpasses.h"

#include "database/DataView.h"
#include "intake/bouncecandidates.h"
#include "intake/returnedmail.h"
#include "intake/returnedrows.h"
#include "platform/addresstext.h"
#include "platform/spaces.h"
#include "settings/SettingsStore.h"

#include <QSet>

namespace pelnar::intake {

namespace {

const QString kSubject = QStringLiteral("subject");
const QString kEmail = QStringLiteral("email");
const QString kYes = QStringLiteral("yes");

void refresh(DataView& view, const PassHooks& hooks) {
    if (hooks.refresh)
        (void)hooks.refresh(view);
    else
        (void)view.refresh();
}

int positiveNumber(const QString& text, int otherwise) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n > 0 ? n : otherwise;
}

// The plain scan: each sender and the items of its text, in table order.
void plainScan(DataView& view, qint64 count, const PassHooks& hooks, ReturnedMailPass& pass) {
    QStringList items;
    QString lastCandidates;
    view.moveFirst();
    for (qint64 i = 0; i < count; ++i) {
        const QString found = intake::candidates(view.text(QStringLiteral("text")));
        if (!found.isEmpty())
            lastCandidates = found;
        items << view.text(kEmail) << intake::itemsOfCandidates(found);
        view.moveNext();
        report(hooks.progress, i + 1, count);
    }
    items << pass.heading;
    pass.found = true;
    if (!lastCandidates.isEmpty())
        pass.shown = lastCandidates.split(u' ');
    pass.deletions.list = intake::deletionListText(items);
}

// Precise reading: the failed recipients of each returned message (and, when
// the user wants, of every stored delivery report), never the user's own,
// the sender's or a mail system's role addresses.
[[nodiscard]] Status preciseReading(DataView& view, qint64 headingCount, const ReturnedMailRules& rules,
                                    const QDateTime& now, const PassHooks& hooks, ReturnedMailPass& pass) {
    std::vector<intake::ReturnedRow> rows;
    if (headingCount > 0 || rules.everyReport) {
        auto db = view.database();
        if (!db)
            return tl::unexpected(db.error());
        auto read = intake::returnedRows(**db, pass.heading, rules.everyReport);
        if (!read)
            return tl::unexpected(read.error());
        rows = std::move(*read);
    }
    if (rows.empty())
        return {};
    auto db = view.database();
    if (!db)
        return tl::unexpected(db.error());
    const intake::NeverRemoved never(rules.never);
    auto outcome = intake::actOnReturnedMail(**db, rows, never, rules.soft, now, hooks.progress);
    if (!outcome)
        return tl::unexpected(outcome.error());
    pass.outcome = std::move(*outcome);

    // Each address once, with why it goes; then the heading.
    QStringList items;
    QSet<QString> listed;
    for (const intake::Removal& r : pass.outcome.removals) {
        const QString key = platform::addressKey(r.address);
        if (listed.contains(key))
            continue;
        listed.insert(key);
        items << r.address;
        pass.deletions.details.push_back({r.address, QString(),
                                          r.reason.isEmpty() ? donotmail::ReturnedMail : r.reason, r.detail,
                                          QString()});
    }
    pass.shown = items;
    items << pass.heading;
    pass.found = true;
    pass.deletions.list = intake::deletionListText(items);
    return {};
}

} // namespace

ReturnedMailRules returnedMailRules(SettingsStore& settings, const QStringList& ownAddresses) {
    ReturnedMailRules rules;
    rules.precise = settings.read(keys::PlainScan) != kYes;
    rules.everyReport = settings.read(keys::EveryReport) == kYes;
    rules.never = ownAddresses + intake::addressList(settings.read(keys::ListAddresses));
    rules.soft.bounces = positiveNumber(settings.read(keys::SoftBounces), rules.soft.bounces);
    rules.soft.days = positiveNumber(settings.read(keys::SoftBounceDays), rules.soft.days);
    return rules;
}

Result<ReturnedMailPass> returnedMailPass(DataView& system, const QString& heading,
                                          const ReturnedMailRules& rules, const QDateTime& now,
                                          const PassHooks& hooks) {
    ReturnedMailPass pass;
    pass.deletions.reason = donotmail::ReturnedMail;
    pass.heading = platform::trimSpaces(heading);
    if (pass.heading.isEmpty())
        return pass;
    system.setRecordSource(Query::contains(schema::System, kSubject, pass.heading));
    refresh(system, hooks);
    const qint64 count = system.recordCount();
    if (rules.precise) {
        if (Status read = preciseReading(system, count, rules, now, hooks, pass); !read)
            return tl::unexpected(read.error());
        return pass;
    }
    if (count > 0)
        plainScan(system, count, hooks, pass);
    return pass;
}

SubjectPass subjectPass(DataView& system, const QString& heading, const PassHooks& hooks) {
    SubjectPass pass;
    pass.heading = platform::trimSpaces(heading);
    if (pass.heading.isEmpty())
        return pass;
    pass.deletions.reason = pass.heading;
    system.setRecordSource(
        Query::distinctEmail(schema::System, Query::Condition::Contains, kSubject, pass.heading));
    refresh(system, hooks);
    const qint64 count = system.recordCount();
    if (count == 0)
        return pass;
    QStringList senders;
    system.moveFirst();
    for (qint64 i = 0; i < count; ++i) {
        senders << system.text(kEmail);
        system.moveNext();
        report(hooks.progress, i + 1, count);
    }
    pass.found = true;
    pass.deletions.list = intake::deletionListText(senders);
    return pass;
}

} // namespace pelnar::intake
