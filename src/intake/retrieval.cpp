#include "intake/retrieval.h"

#include "database/CommitGroups.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "database/fetchedmessages.h"
#include "platform/mail/IncomingSession.h"
#include "platform/mail/MailSystem.h"

#include <QUrl>
#include <algorithm>
#include <limits>
#include <utility>

namespace pelnar::intake {

namespace {
// The columns of a system row, in the order they are set.
const QString kEmail = QStringLiteral("email"), kSubject = QStringLiteral("subject"),
              kDate = QStringLiteral("date"), kName = QStringLiteral("name"), kText = QStringLiteral("text"),
              kBounce = QStringLiteral("bounce");
} // namespace

std::vector<std::pair<QString, QString>> systemRow(const mail::MessageFields& m) {
    return {{kEmail, m.originatorAddress}, {kSubject, m.subject},           {kDate, m.dateReceived},
            {kName, m.originatorName},     {kText, trimSpaces(m.noteText)}, {kBounce, m.bounce}};
}

std::vector<std::pair<QString, std::optional<QByteArray>>> storedRow(const mail::MessageFields& m) {
    auto utf8 = [](const QString& text) -> std::optional<QByteArray> {
        if (text.isNull())
            return std::nullopt;
        return text.toUtf8();
    };
    // The note is by far the longest field: made in UTF-8 by the reader
    // (off this thread), it is only trimmed here, as systemRow trims it.
    std::optional<QByteArray> note;
    if (!m.noteText.isNull())
        note = trimSpaces(m.noteUtf8.isEmpty() ? m.noteText.toUtf8() : m.noteUtf8);
    return {{kEmail, utf8(m.originatorAddress)}, {kSubject, utf8(m.subject)}, {kDate, utf8(m.dateReceived)},
            {kName, utf8(m.originatorName)},     {kText, std::move(note)},    {kBounce, utf8(m.bounce)}};
}

QString displayServer(const QString& url) {
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty())
        return url;
    return u.toString(QUrl::RemoveUserInfo);
}

namespace {

// A message taken from the mail layer and not stored yet.
struct Taken {
    qint64 index = 0; // in the fetched set
    mail::MessageFields fields;
    QString key;
};

// Stores messages' rows and records their keys inside the group's
// transaction, each message a unit: a failure leaves neither its row nor its
// record.
class MessageStore {
  public:
    MessageStore(DataView& view, QString account) : view_(view), account_(std::move(account)) {
        if (auto db = view_.database())
            db_ = *db;
    }
    // One message as a unit of its own; the rowid of its row.
    [[nodiscard]] Result<qint64> store(const mail::MessageFields& message, const QString& key) {
        if (!db_)
            return view_.addNewUtf8(storedRow(message)).map([] { return qint64(0); });
        qint64 rowId = 0;
        Status done = db_->unit([&]() -> Status {
            Status s = view_.addNewUtf8(storedRow(message));
            rowId = db_->lastInsertedRowId();
            if (s && !key.isEmpty())
                s = fetched::record(*db_, account_, key);
            // Every unit notes its first row (the earliest note stays): a group
            // lost later takes its note with it, and the next group notes again.
            if (s)
                s = fetched::noteUncopied(*db_, rowId);
            return s;
        });
        if (!done)
            return tl::unexpected(done.error());
        return rowId;
    }
    // Several messages as one unit: all of them or none. The savepoint of a
    // unit copies aside every page it changes again, so one for a run of
    // messages costs a fraction of one each. The rowid of the first row.
    [[nodiscard]] Result<qint64> storeAll(const std::vector<Taken>& messages) {
        if (!db_)
            return tl::unexpected(view_.database().error());
        qint64 first = 0;
        Status done = db_->unit([&]() -> Status {
            for (const Taken& t : messages) {
                if (Status s = view_.addNewUtf8(storedRow(t.fields)); !s)
                    return s;
                if (first == 0)
                    first = db_->lastInsertedRowId();
                if (!t.key.isEmpty())
                    if (Status s = fetched::record(*db_, account_, t.key); !s)
                        return s;
            }
            return fetched::noteUncopied(*db_, first);
        });
        if (!done)
            return tl::unexpected(done.error());
        return first;
    }

  private:
    DataView& view_;
    QString account_;
    Database* db_ = nullptr;
};

// Messages stored as one unit (see MessageStore::storeAll).
constexpr size_t kMessagesAUnit = 64;

// Narrows the fetched set to the messages not stored before; returns the keys
// of the kept messages in order.
[[nodiscard]] Result<QStringList> keepNewMessages(mail::MailSystem& mail, DataView& view,
                                                  const QString& account) {
    const qint64 listed = mail.count();
    QStringList keys;
    keys.reserve(listed);
    for (qint64 i = 0; i < listed; ++i)
        keys.append(mail.key(i));
    if (mail.profile() && mail.profile()->readWholeInbox)
        return keys;
    auto db = view.database();
    if (!db)
        return tl::unexpected(db.error());
    Result<QSet<QString>> known = fetched::keysOf(**db, account);
    if (!known)
        return tl::unexpected(known.error());
    if (known->isEmpty())
        return keys;
    std::vector<qint64> kept;
    QStringList keptKeys;
    for (qint64 i = 0; i < listed; ++i) {
        // A message without a key cannot be recognised: it is always read.
        if (keys[i].isEmpty() || !known->contains(keys[i])) {
            kept.push_back(i);
            keptKeys.append(keys[i]);
        }
    }
    if (qint64(kept.size()) != listed)
        mail.keep(std::move(kept));
    return keptKeys;
}

// A password written into the profile's URL never reaches a message.
Error withoutPassword(Error e, const QString& url) {
    const QString password = QUrl(url).password(QUrl::FullyDecoded);
    if (!password.isEmpty())
        for (QString* t : {&e.what, &e.detail, &e.userText})
            t->replace(password, QStringLiteral("***"));
    return e;
}

// A lost connection makes every further message fail; after this many failed
// messages in a row a skipping retrieval stops reading.
constexpr int kFailuresInARow = 3;

} // namespace

RetrievalReport retrieveInbox(mail::MailSystem& mail, DataView& view, OnFailure mode,
                              const RetrievalObserver& observer) {
    RetrievalReport report;
    auto failed = [&](RetrievalFailure::Stage stage, qint64 index, const Error& e) {
        if (mail::isStopped(e))
            stage = RetrievalFailure::Stage::Stopped;
        RetrievalFailure f{stage, index, withoutPassword(e, mail.serverName())};
        if (mode == OnFailure::Stop || stage == RetrievalFailure::Stage::SignOn ||
            stage == RetrievalFailure::Stage::Stopped)
            report.stop = f;
        else
            report.skipped.push_back(f);
        return bool(report.stop);
    };

    Status on = mail.signOn();
    report.server = displayServer(mail.serverName());
    if (!on) {
        failed(RetrievalFailure::Stage::SignOn, -1, on.error());
        mail.signOff();
        return report;
    }
    mail.setSessionId(mail.sessionId());
    mail.setKeepGoing(observer.keepGoing);
    struct Unhook {
        mail::MailSystem& mail;
        ~Unhook() { mail.setKeepGoing({}); }
    } unhook{mail};
    if (Status f = mail.fetch(); !f) {
        // The servers are first asked here: a refused password or token is a failed sign-on.
        failed(mail::isRefusedSignOn(f.error()) ? RetrievalFailure::Stage::SignOn
                                                : RetrievalFailure::Stage::Fetch,
               -1, f.error());
        mail.signOff();
        return report;
    }
    report.listed = mail.count();
    Result<QStringList> keys = keepNewMessages(mail, view, mail.account());
    if (!keys) {
        failed(RetrievalFailure::Stage::Fetch, -1, keys.error());
        mail.signOff();
        return report;
    }
    report.count = mail.count();

    {
        MessageStore store(view, mail.account());
        auto db = view.database();
        CommitGroups groups(db ? *db : nullptr, [&] {
            if (!observer.showsRows)
                return;
            // A view that cannot be read is told by the refresh that follows
            // the loop; the rows themselves are committed.
            (void)view.refresh();
            if (observer.rowsShown)
                observer.rowsShown();
        });
        // A group that was lost ends the run at its first message: nothing from
        // there on is in the table.
        auto groupLost = [&](const Status& s, qint64 index) {
            if (s)
                return false;
            const qint64 lost = groups.takeLost();
            report.stored -= lost;
            return failed(RetrievalFailure::Stage::Store, lost > 0 ? groups.first() : index, s.error());
        };
        // After a group closed: whether the user stopped the run there.
        auto stopAsked = [&](qint64 next) {
            if (groups.justShown() && observer.keepGoing && !observer.keepGoing()) {
                failed(RetrievalFailure::Stage::Stopped, next, mail::stoppedError());
                return true;
            }
            return false;
        };
        // The messages taken go in kMessagesAUnit at a time, and before a
        // failure is told, so every row before it is kept. When a unit fails
        // its messages go in again one by one, which tells the one that
        // fails, as if each had been a unit from the start. False when the
        // run ends here.
        std::vector<Taken> taken;
        auto storeTaken = [&]() -> bool {
            if (taken.empty())
                return true;
            std::vector<Taken> unit = std::exchange(taken, {});
            groups.begin(unit.front().index);
            if (const Result<qint64> first = store.storeAll(unit)) {
                report.stored += qint64(unit.size());
                if (report.firstRowId == 0)
                    report.firstRowId = *first;
                return !groupLost(groups.rowStored(qint64(unit.size())), unit.back().index) &&
                       !stopAsked(unit.back().index + 1);
            }
            // The engine ended the whole transaction: the group went with it.
            if (db && !(*db)->inTransaction() && groupLost(groups.commit(), unit.front().index))
                return false;
            for (const Taken& t : unit) {
                groups.begin(t.index);
                const Result<qint64> added = store.store(t.fields, t.key);
                if (added) {
                    ++report.stored;
                    if (report.firstRowId == 0)
                        report.firstRowId = *added;
                } else {
                    // Keep what the engine still holds of the group, then report this row.
                    const Status kept = groups.commit();
                    if (groupLost(kept, t.index) ||
                        failed(RetrievalFailure::Stage::Store, t.index, added.error()))
                        return false;
                    continue;
                }
                if (groupLost(groups.rowStored(), t.index) || stopAsked(t.index + 1))
                    return false;
            }
            return true;
        };
        int inARow = 0;
        for (qint64 i = 0; i < report.count; ++i) {
            if (Status s = mail.select(i); !s) {
                // One message the mailbox will not give (not a lost connection): left out, counted, told.
                if (s.error().what == mail::kUnreadableMessage) {
                    ++report.unreadable;
                    continue;
                }
                if (!storeTaken())
                    break;
                if (failed(RetrievalFailure::Stage::Read, i, s.error()) || ++inARow >= kFailuresInARow)
                    break;
                continue;
            }
            inARow = 0;
            taken.push_back(Taken{i, mail.fields(), keys->value(i)});
            if (observer.progress)
                observer.progress(progressPercent(i + 1, report.count));
            if (taken.size() >= kMessagesAUnit && !storeTaken())
                break;
        }
        if (!report.stop)
            (void)storeTaken(); // what it ends on is in the report
        const Status last = groups.commit();
        if (!report.stop)
            groupLost(last, report.count - 1);
        else
            report.stored -= groups.takeLost();
        // After a complete loop the caller's refreshes show every row; after a
        // failure nothing else refreshes, so the view shows the rows kept here.
        // The group was committed and reported just above.
        if (groups.dirty() && report.stop)
            (void)groups.show();
    }
    mail.signOff();
    return report;
}

namespace {

QString serverOrMailSystem(const RetrievalReport& r) {
    return r.server.isEmpty() ? QStringLiteral("the mail system") : r.server;
}

QString reason(const Error& e) {
    QString text = e.message().trimmed();
    while (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

} // namespace

RetrievalReport busyReport() {
    RetrievalReport r;
    r.stop = RetrievalFailure{RetrievalFailure::Stage::Busy, -1,
                              Error{QStringLiteral("retrieve"), busyText(), busyText()}};
    return r;
}

QString busyText() {
    return QStringLiteral(
        "Another Pelnar is retrieving emails into this database. Please try again when it has finished.");
}

QString failureText(const RetrievalReport& r) {
    if (!r.stop)
        return {};
    const RetrievalFailure& f = *r.stop;
    const QString server = serverOrMailSystem(r);
    using S = RetrievalFailure::Stage;
    switch (f.stage) {
    case S::SignOn:
        // A server's refusal names the server, the user and the account itself.
        if (mail::isRefusedSignOn(f.error))
            return QStringLiteral("%1.\n\nNo message was retrieved.").arg(reason(f.error));
        return QStringLiteral("The sign-on to %1 failed: %2.\n\nNo message was retrieved.")
            .arg(server, reason(f.error));
    case S::Fetch:
        return QStringLiteral("The Inbox of %1 could not be read: %2.\n\nNo message was retrieved.")
            .arg(server, reason(f.error));
    case S::Busy:
        return busyText();
    case S::Stopped:
        return QStringLiteral(
                   "The retrieval from %1 was stopped.\n\nThe %2 messages stored before it stay in the "
                   "table; the filters were not run.")
            .arg(server)
            .arg(r.stored);
    case S::Read:
    case S::Store:
        break;
    }
    const QString what =
        f.stage == S::Read
            ? QStringLiteral("Message %1 of %2 could not be read from %3: %4.")
            : QStringLiteral("Message %1 of %2 from %3 could not be stored in the database: %4.");
    return what.arg(f.index + 1).arg(r.count).arg(server, reason(f.error)) +
           QStringLiteral("\n\nThe %1 messages stored before it stay in the table; the filters were not run.")
               .arg(r.stored);
}

QString runNote(const RetrievalReport& r) {
    if (r.stop && r.stop->stage == RetrievalFailure::Stage::Busy)
        return QStringLiteral("skipped: another Pelnar was retrieving into this database");
    if (r.stop && r.stop->stage == RetrievalFailure::Stage::SignOn)
        return QStringLiteral("sign-on to %1 failed: %2").arg(serverOrMailSystem(r), reason(r.stop->error));
    const QString left =
        r.unreadable > 0 ? QStringLiteral("; %1 not readable, left out").arg(r.unreadable) : QString();
    if (r.skipped.empty())
        return left.isEmpty() ? QString()
                              : QStringLiteral("%1 of %2 messages stored from %3")
                                        .arg(r.stored)
                                        .arg(r.count)
                                        .arg(serverOrMailSystem(r)) +
                                    left;
    const RetrievalFailure& first = r.skipped.front();
    QString what;
    switch (first.stage) {
    case RetrievalFailure::Stage::Fetch:
        what = QStringLiteral("Inbox not read");
        break;
    case RetrievalFailure::Stage::Read:
        what = QStringLiteral("message %1 not read").arg(first.index + 1);
        break;
    case RetrievalFailure::Stage::Stopped:
        what = QStringLiteral("stopped");
        break;
    default:
        what = QStringLiteral("message %1 not stored").arg(first.index + 1);
        break;
    }
    return QStringLiteral("%1 of %2 messages stored from %3; %4: %5")
               .arg(r.stored)
               .arg(r.count)
               .arg(serverOrMailSystem(r), what, reason(first.error)) +
           left;
}

QString unreadableText(const RetrievalReport& r) {
    if (r.unreadable == 0)
        return {};
    return QStringLiteral(
               "%1 of the %2 messages in %3 could not be read and were left out; the others are stored.")
        .arg(r.unreadable)
        .arg(r.count)
        .arg(serverOrMailSystem(r));
}

qint64 uncopiedFrom(DataView& system) {
    auto db = system.database();
    Result<std::optional<qint64>> from = db ? fetched::uncopiedFrom(**db) : tl::unexpected(db.error());
    if (!from)
        return 0;
    return from->value_or(std::numeric_limits<qint64>::max());
}

} // namespace pelnar::intake
