#include "intake/retrieval.h"

#include "database/DataView.h"
#include "database/Database.h"
#include "database/FetchedMessages.h"
#include "platform/mail/IncomingSession.h"
#include "platform/mail/MailSystem.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QUrl>
#include <algorithm>
#include <sqlite3.h>
#include <utility>

namespace pelnar::intake {

int progressPercent(qint64 done, qint64 total) {
    if (total <= 0 || done <= 0)
        return 0;
    return int(std::min<qint64>(100, done * 100 / total));
}

std::vector<std::pair<QString, QString>> systemRow(const mail::MessageFields& m) {
    return {{QStringLiteral("email"), m.originatorAddress},
            {QStringLiteral("subject"), m.subject},
            {QStringLiteral("date"), m.dateReceived},
            {QStringLiteral("name"), m.originatorName},
            {QStringLiteral("text"), trimSpaces(m.noteText)},
            {QStringLiteral("bounce"), m.bounce}};
}

QString displayServer(const QString& url) {
    const QUrl u(url);
    if (!u.isValid() || u.scheme().isEmpty())
        return url;
    return u.toString(QUrl::RemoveUserInfo);
}

namespace {

// Groups the inserts of the row loop in short transactions on the view's
// connection and refreshes the view when a group closes. A group closes after
// a second, or after eight times the last refresh took, so that refreshing a
// large selection costs about a tenth of the run at most. A group the engine
// could not keep (a full disk rolls the whole transaction back, or the commit
// fails) is counted as lost, so the report never names rows that are not in
// the table.
class RowGroups {
public:
    RowGroups(DataView& view, const RetrievalObserver& observer) : view_(view), observer_(observer) { clock_.start(); }
    // The loop commits and reports its last group itself; this only closes a
    // group left open when the loop is left early, with nothing left to tell.
    ~RowGroups() { (void)commit(); }

    void begin(qint64 index) {
        if (open_)
            return;
        if (auto db = view_.database())
            open_ = (*db)->connection().transaction();
        first_ = index;
    }
    // False when the group closed here and was lost.
    [[nodiscard]] Status rowStored() {
        ++rows_;
        dirty_ = true;
        if (clock_.elapsed() >= std::max<qint64>(1000, 8 * lastRefreshMs_))
            return show();
        return {};
    }
    [[nodiscard]] Status commit() {
        const qint64 rows = std::exchange(rows_, 0);
        if (!open_)
            return {};
        open_ = false;
        auto db = view_.database();
        if (!db)
            return lose(rows, db.error());
        if (sqlite3_get_autocommit((*db)->handle()))
            return lose(rows, (*db)->lastError(QStringLiteral("store")));
        if (!(*db)->connection().commit()) {
            const Error e = Database::errorOf(QStringLiteral("store"), (*db)->connection().lastError());
            (*db)->connection().rollback();
            return lose(rows, e);
        }
        return {};
    }
    // Commits and refreshes the view; the last call of the loop.
    [[nodiscard]] Status show() {
        Status committed = commit();
        QElapsedTimer t;
        t.start();
        // A view that cannot be read is told by the refresh that follows the
        // loop; the rows themselves are committed.
        (void)view_.refresh();
        if (observer_.rowsShown)
            observer_.rowsShown();
        lastRefreshMs_ = t.elapsed();
        dirty_ = false;
        shown_ = true;
        clock_.restart();
        return committed;
    }
    bool dirty() const { return dirty_; }
    // True once after each refresh.
    bool justShown() { return std::exchange(shown_, false); }
    // Rows counted as stored that the engine did not keep, since the last call.
    qint64 takeLost() { return std::exchange(lost_, 0); }
    // The index of the first message of the last group.
    qint64 first() const { return first_; }

private:
    [[nodiscard]] Status lose(qint64 rows, const Error& e) {
        lost_ += rows;
        return tl::unexpected(e);
    }
    DataView& view_;
    const RetrievalObserver& observer_;
    QElapsedTimer clock_;
    qint64 lastRefreshMs_ = 0;
    qint64 rows_ = 0, lost_ = 0, first_ = 0;
    bool open_ = false;
    bool dirty_ = false;
    bool shown_ = false;
};

// Stores a message's row and records its key as one unit inside the group's
// transaction: a failure leaves neither.
class MessageStore {
public:
    MessageStore(DataView& view, QString account) : view_(view), account_(std::move(account)) {
        if (auto db = view_.database())
            db_ = *db;
    }
    // Rowid of the stored row.
    Result<qint64> store(const mail::MessageFields& message, const QString& key) {
        if (!db_)
            return view_.addNew(systemRow(message)).map([] { return qint64(0); });
        sqlite3* h = db_->handle();
        sqlite3_exec(h, "SAVEPOINT message", nullptr, nullptr, nullptr);
        Status done = view_.addNew(systemRow(message));
        const qint64 rowId = sqlite3_last_insert_rowid(h);
        if (done && !key.isEmpty())
            done = fetched::record(*db_, account_, key);
        // Every row notes itself (the earliest note stays): a group lost later
        // takes its note with it, and the next group's first row notes again.
        if (done)
            done = fetched::noteUncopied(*db_, rowId);
        if (!done) {
            // A full disk may have ended the transaction already; then there is nothing to undo.
            if (!sqlite3_get_autocommit(h))
                sqlite3_exec(h, "ROLLBACK TO message", nullptr, nullptr, nullptr);
        }
        if (!sqlite3_get_autocommit(h))
            sqlite3_exec(h, "RELEASE message", nullptr, nullptr, nullptr);
        if (!done)
            return tl::unexpected(done.error());
        return rowId;
    }

private:
    DataView& view_;
    QString account_;
    Database* db_ = nullptr;
};

// Narrows the fetched set to the messages not stored before; returns the keys
// of the kept messages in order.
[[nodiscard]] Result<QStringList> keepNewMessages(mail::MailSystem& mail, DataView& view, const QString& account) {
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

RetrievalReport retrieveInbox(mail::MailSystem& mail, DataView& view, OnFailure mode, const RetrievalObserver& observer) {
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
        failed(mail::isRefusedSignOn(f.error()) ? RetrievalFailure::Stage::SignOn : RetrievalFailure::Stage::Fetch,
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
        RowGroups groups(view, observer);
        // A group that was lost ends the run at its first message: nothing from
        // there on is in the table.
        auto groupLost = [&](const Status& s, qint64 index) {
            if (s)
                return false;
            const qint64 lost = groups.takeLost();
            report.stored -= lost;
            return failed(RetrievalFailure::Stage::Store, lost > 0 ? groups.first() : index, s.error());
        };
        int inARow = 0;
        for (qint64 i = 0; i < report.count; ++i) {
            groups.begin(i);
            if (Status s = mail.select(i); !s) {
                // One message the mailbox will not give (not a lost connection): left out, counted, told.
                if (s.error().what == mail::kUnreadableMessage) {
                    ++report.unreadable;
                    continue;
                }
                if (failed(RetrievalFailure::Stage::Read, i, s.error()) || ++inARow >= kFailuresInARow)
                    break;
                continue;
            }
            inARow = 0;
            const Result<qint64> added = store.store(mail.fields(), keys->value(i));
            if (added) {
                ++report.stored;
                if (report.firstRowId == 0)
                    report.firstRowId = *added;
            }
            if (observer.progress)
                observer.progress(progressPercent(i + 1, report.count));
            if (!added) {
                // Keep what the engine still holds of the group, then report this row.
                const Status kept = groups.commit();
                if (groupLost(kept, i) || failed(RetrievalFailure::Stage::Store, i, added.error()))
                    break;
            } else if (groupLost(groups.rowStored(), i)) {
                break;
            }
            if (groups.justShown() && observer.keepGoing && !observer.keepGoing()) {
                failed(RetrievalFailure::Stage::Stopped, i + 1, mail::stoppedError());
                break;
            }
        }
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
        return QStringLiteral("The sign-on to %1 failed: %2.\n\nNo message was retrieved.").arg(server, reason(f.error));
    case S::Fetch:
        return QStringLiteral("The Inbox of %1 could not be read: %2.\n\nNo message was retrieved.")
            .arg(server, reason(f.error));
    case S::Stopped:
        return QStringLiteral("The retrieval from %1 was stopped.\n\nThe %2 messages stored before it stay in the "
                              "table; the filters were not run.")
            .arg(server)
            .arg(r.stored);
    case S::Read:
    case S::Store:
        break;
    }
    const QString what = f.stage == S::Read
                             ? QStringLiteral("Message %1 of %2 could not be read from %3: %4.")
                             : QStringLiteral("Message %1 of %2 from %3 could not be stored in the database: %4.");
    return what.arg(f.index + 1).arg(r.count).arg(server, reason(f.error)) +
           QStringLiteral("\n\nThe %1 messages stored before it stay in the table; the filters were not run.")
               .arg(r.stored);
}

QString runNote(const RetrievalReport& r) {
    if (r.stop && r.stop->stage == RetrievalFailure::Stage::SignOn)
        return QStringLiteral("sign-on to %1 failed: %2").arg(serverOrMailSystem(r), reason(r.stop->error));
    const QString left = r.unreadable > 0 ? QStringLiteral("; %1 not readable, left out").arg(r.unreadable) : QString();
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
    case RetrievalFailure::Stage::Fetch: what = QStringLiteral("Inbox not read"); break;
    case RetrievalFailure::Stage::Read: what = QStringLiteral("message %1 not read").arg(first.index + 1); break;
    case RetrievalFailure::Stage::Stopped: what = QStringLiteral("stopped"); break;
    default: what = QStringLiteral("message %1 not stored").arg(first.index + 1); break;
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
    return QStringLiteral("%1 of the %2 messages in %3 could not be read and were left out; the others are stored.")
        .arg(r.unreadable)
        .arg(r.count)
        .arg(serverOrMailSystem(r));
}

} // namespace pelnar::intake
