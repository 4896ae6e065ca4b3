#include "commandline/run.h"

#include "commandline/TerminalPrompt.h"
#include "database/DataView.h"
#include "database/RetrievalLock.h"
#include "database/databasefile.h"
#include "database/donotmail.h"
#include "database/location.h"
#include "database/mastertable.h"
#include "importexport/addressexport.h"
#include "importexport/addressimport.h"
#include "importexport/namedimport.h"
#include "intake/deletionroad.h"
#include "intake/retrieval.h"
#include "intake/runcounts.h"
#include "platform/Clock.h"
#include "platform/counted.h"
#include "platform/filesafety.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <optional>

namespace pelnar::commandline {

namespace {

// The master list, read whole, as the window's export reads it.
struct MasterList {
    DataView view;
    Status status;
    explicit MasterList(const QString& database) {
        view.setDatabaseName(database);
        view.setRecordSource(Query::wholeTable(schema::Master));
        status = view.refresh();
    }
};

ExitCode databaseFailed(const Console& c, const QString& database, const Error& e) {
    c.err(QStringLiteral("The database %1 could not be opened: %2").arg(database, e.message()));
    return ExitCode::DatabaseFailure;
}

// The command's database must be a Pelnar database. A command never makes
// one silently: only at the default path (the program's own place, as the
// window does), saying so; elsewhere the window asks first. A file of another
// kind is left as it is.
std::optional<ExitCode> checkDatabase(SettingsStore& settings, const Console& c) {
    using databasefile::Kind;
    const QString database = settings.databaseLocation();
    // A server's database: the opening checks it (and makes its tables on first use).
    // (A URL it cannot use, one holding a password say, is told without repeating it.)
    const Result<location::Location> where = location::parse(database);
    if (!where) {
        c.err(where.error().message());
        return ExitCode::DatabaseFailure;
    }
    if (where->engine == location::Engine::Postgres)
        return std::nullopt;
    const Result<Kind> kind = databasefile::inspect(database);
    if (!kind)
        return databaseFailed(c, database, kind.error());
    switch (*kind) {
    case Kind::Pelnar:
        return std::nullopt;
    case Kind::Foreign:
    case Kind::NotSqlite:
        return databaseFailed(c, database, databasefile::refusal(*kind));
    case Kind::Missing:
    case Kind::Empty:
        break;
    }
    if (!databasefile::isDefaultPath(database)) {
        c.err(QStringLiteral(
                  "There is no Pelnar database at %1, and none was made. Choose it in Pelnar's window, "
                  "which asks before it makes a new one.")
                  .arg(QDir::toNativeSeparators(database)));
        return ExitCode::DatabaseFailure;
    }
    c.err(QStringLiteral("Making a new, empty database at %1.").arg(QDir::toNativeSeparators(database)));
    return std::nullopt;
}

void summary(const Console& c, const QString& line) {
    if (!c.quiet)
        c.err(line);
}

ExitCode count(SettingsStore& settings, const Console& c) {
    const QString database = settings.databaseLocation();
    MasterList master(database);
    if (!master.status)
        return databaseFailed(c, database, master.status.error());
    c.out(QString::number(master.view.recordCount()));
    return ExitCode::Success;
}

ExitCode exportList(const QString& path, SettingsStore& settings, const Console& c) {
    const QString database = settings.databaseLocation();
    MasterList master(database);
    if (!master.status)
        return databaseFailed(c, database, master.status.error());
    // The database is open now, so the check also refuses its files.
    if (Status target = platform::checkWritable(path, settings.logFiles()); !target) {
        c.err(target.error().message());
        return ExitCode::FileFailure;
    }
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    const RowSet& rows = master.view.rowSet();
    if (Status s =
            csv ? importexport::writeAddressesCsv(rows, path) : importexport::writeAddresses(rows, path);
        !s) {
        c.err(s.error().message());
        return ExitCode::FileFailure;
    }
    summary(c, QStringLiteral("Exported %1 to %2.")
                   .arg(platform::counted(rows.rowCount(), u"row", u"rows"), QDir::toNativeSeparators(path)));
    return rows.rowCount() > 0 ? ExitCode::Success : ExitCode::NothingToDo;
}

ExitCode importFile(const QString& path, SettingsStore& settings, const Console& c) {
    const QString database = settings.databaseLocation();
    DataView view;
    view.setDatabaseName(database);
    // Opened first, so that the check below also refuses its files.
    Result<Database*> db = view.database();
    if (!db)
        return databaseFailed(c, database, db.error());
    if (Status readable = platform::checkReadable(path); !readable) {
        c.err(readable.error().message());
        return ExitCode::FileFailure;
    }
    Result<QString> text = importexport::readImportFile(path);
    if (!text) {
        c.err(text.error().message());
        return ExitCode::FileFailure;
    }
    c.progress(QStringLiteral("Importing %1 ...").arg(QDir::toNativeSeparators(path)));

    // What was stored (added, left out as on the do-not-mail list), or the store's failure.
    Result<std::pair<qint64, qint64>> stored = std::pair<qint64, qint64>{};
    // A CSV file with names goes in with its names, as in the window.
    if (const std::optional<importexport::Contacts> contacts = importexport::readContacts(*text)) {
        Database* d = *db;
        const importexport::SkipAddress skip = [d](const QString& email) {
            return donotmail::isListed(*d, email);
        };
        stored = importexport::storeContacts(*d, schema::Master, true, *contacts, skip)
                     .map([](const importexport::ContactsOutcome& o) {
                         return std::pair{o.added, o.doNotMail};
                     });
    } else {
        const importexport::PreparedList list(std::move(*text));
        if (list.isEmpty()) {
            c.progress({});
            c.err(QStringLiteral("%1 holds no address.").arg(QDir::toNativeSeparators(path)));
            return ExitCode::NothingToDo;
        }
        stored =
            importexport::storeAddresses(**db, schema::Master, list).map([](const importexport::Stored& st) {
                return std::pair{st.added, st.removedBefore};
            });
    }
    c.progress({});
    if (!stored) {
        c.err(stored.error().message());
        return ExitCode::DatabaseFailure;
    }
    const auto [added, doNotMail] = *stored;
    summary(c, intake::importedLine(added, doNotMail));
    return added > 0 ? ExitCode::Success : ExitCode::NothingToDo;
}

// The exit status of a retrieval that ended early.
ExitCode failureCode(const intake::RetrievalFailure& f) {
    using S = intake::RetrievalFailure::Stage;
    switch (f.stage) {
    case S::SignOn:
        return ExitCode::SignOnFailure;
    case S::Store:
        return ExitCode::DatabaseFailure;
    case S::Busy:
        return ExitCode::Busy;
    case S::Fetch:
    case S::Read:
    case S::Stopped:
        break;
    }
    return ExitCode::MailFailure;
}

// Every filter pass of a scheduled run (the returned-mail headings, then the
// subject heading), each logged and replayed, over the system view's
// database. Failures are told on stderr as the window words them; the exit
// status says which part failed.
struct FilterRun {
    intake::FilterReport report;
    ExitCode code = ExitCode::Success;
};

FilterRun runFilterPasses(DataView& system, SettingsStore& settings, const mail::MailSystem& mail,
                          const Console& c) {
    FilterRun run;
    auto failed = [&run](ExitCode code) {
        if (run.code == ExitCode::Success)
            run.code = code;
    };
    intake::FilterHooks hooks;
    hooks.beforeReturnedMail = [&c](const QString& heading) {
        c.progress(QStringLiteral("Looking for returned mail: %1 ...").arg(heading));
    };
    hooks.returnedMailRead = [&](const Result<intake::ReturnedMailPass>& pass) {
        if (!pass) {
            c.err(intake::roadtexts::returnedMailUnreadable(pass.error()));
            failed(ExitCode::DatabaseFailure);
        }
    };
    hooks.logged = [&](const Status& written) {
        if (!written) {
            c.err(intake::roadtexts::logNotWritten(written.error()));
            failed(ExitCode::FileFailure);
        }
    };
    hooks.batchUnreadable = [&](const QString& batchLog, const Error& e) {
        c.err(intake::roadtexts::batchUnreadable(batchLog, e));
        failed(ExitCode::FileFailure);
    };
    hooks.replaying = [&c](const QString&) {
        c.progress(QStringLiteral("Removing the logged addresses ..."));
    };
    hooks.replayed = [&](const Status& deleted) {
        if (!deleted) {
            c.err(intake::roadtexts::notDeleted(deleted.error()));
            failed(ExitCode::DatabaseFailure);
        }
    };
    const SystemClock clock;
    run.report = intake::runFilters(system, intake::filterPlan(settings, mail.ownAddresses(), true, true),
                                    clock, hooks);
    c.progress({});
    return run;
}

// The line of the returned-mail counts by class, when precise reading counted any.
QString tallyLine(const intake::ReturnedMailOutcome& t) {
    return t.none() ? QString() : u' ' + intake::outcomeLine(t);
}

// The system view of a retrieval or a filter run, with the database's
// retrieval lock held: one such run per database at a time, whichever program
// runs it (the filter replays change master too).
struct RetrievalRoad {
    DataView view;
    Database* db = nullptr;
    std::optional<RetrievalLock> lock;
    std::optional<ExitCode> refused; // set when the run cannot start

    RetrievalRoad(SettingsStore& settings, const Console& c) {
        const QString database = settings.databaseLocation();
        view.setDatabaseName(database);
        view.setRecordSource(Query::wholeTable(schema::System));
        Result<Database*> opened = view.database();
        if (!opened) {
            refused = databaseFailed(c, database, opened.error());
            return;
        }
        db = *opened;
        lock.emplace(database);
        if (!lock->tryLock() && lock->heldElsewhere()) {
            c.err(intake::busyText());
            refused = ExitCode::Busy;
        }
    }
};

// The filter passes alone, over the messages stored before.
ExitCode filterStored(SettingsStore& settings, const Console& c) {
    RetrievalRoad road(settings, c);
    if (road.refused)
        return *road.refused;
    const mail::MailSystem mail(platform::configFolder(), nullptr);
    const FilterRun run = runFilterPasses(road.view, settings, mail, c);
    summary(c, intake::removedLine(run.report.removed) + tallyLine(run.report.tally));
    if (run.code != ExitCode::Success)
        return run.code;
    return run.report.removed > 0 ? ExitCode::Success : ExitCode::NothingToDo;
}

// The scheduled run's road without the window: the Inbox into the system
// table (failures after the sign-on passed over), the new senders into master.
ExitCode getEmails(const Invocation& inv, SettingsStore& settings, const Console& c) {
    RetrievalRoad road(settings, c);
    if (road.refused)
        return *road.refused;
    DataView& view = road.view;

    TerminalPrompt prompt;
    mail::MailSystem mail(platform::configFolder(), &prompt);
    mail.setUserName(inv.profile.isEmpty() ? settings.read(keys::Profile) : inv.profile);
    intake::RetrievalObserver observer;
    // No one sees the view here: refreshing it after every group of rows
    // would only cost time.
    observer.showsRows = false;
    observer.progress = [&c](int percent) {
        c.progress(QStringLiteral("Retrieving emails ... %1%").arg(percent));
    };
    c.progress(QStringLiteral("Signing on ..."));
    const intake::RetrievalReport report =
        intake::retrieveInbox(mail, view, intake::OnFailure::Skip, observer);
    c.progress({});
    if (report.stop && report.stop->stage == intake::RetrievalFailure::Stage::SignOn &&
        prompt.wantedWithoutTerminal()) {
        c.err(
            QStringLiteral("No password was found for the account, and there is no terminal to ask on. Give "
                           "the account a password command, or an entry in ~/.netrc."));
        return ExitCode::SignOnFailure;
    }
    if (report.stop) {
        c.err(intake::failureText(report));
        return failureCode(*report.stop);
    }
    if (!report.skipped.empty() || report.unreadable > 0)
        c.err(intake::runNote(report));

    // Only the rows no copy has taken yet: this run's, and those of a run
    // that ended before its copy.
    Result<MasterCopy> copied = copySystemToMaster(*road.db, intake::uncopiedFrom(view));
    if (!copied) {
        c.err(QStringLiteral("The addresses could not be copied into the master table: %1")
                  .arg(copied.error().message()));
        return ExitCode::DatabaseFailure;
    }
    intake::RunCounts counts;
    counts.newMessages = report.stored;
    counts.added = copied->added;
    counts.skippedRemoved = copied->skippedRemoved;
    FilterRun filters;
    if (inv.filters) {
        filters = runFilterPasses(view, settings, mail, c);
        counts.removed = filters.report.removed;
    }
    summary(c, intake::retrievalLine(counts) + tallyLine(filters.report.tally));
    if (filters.code != ExitCode::Success)
        return filters.code;
    if (report.stored == 0 && !report.skipped.empty())
        return failureCode(report.skipped.front());
    return report.stored > 0 || copied->added > 0 || counts.removed > 0 ? ExitCode::Success
                                                                        : ExitCode::NothingToDo;
}

} // namespace

ExitCode run(const Invocation& inv, SettingsStore& settings, const Console& console) {
    Console c = console;
    c.quiet = console.quiet || inv.quiet;
    if (c.quiet || !c.progress)
        c.progress = [](const QString&) {};
    if (inv.command == Command::Help) {
        c.out(helpText());
        return ExitCode::Success;
    }
    if (inv.command == Command::Version) {
        c.out(versionText());
        return ExitCode::Success;
    }
    // The same defaults the window writes at start-up: the database and the
    // log file where the window would find them.
    if (Status defaults = settings.writeStartupDefaults(); !defaults)
        c.err(defaults.error().message());
    if (const std::optional<ExitCode> refused = checkDatabase(settings, c))
        return *refused;
    switch (inv.command) {
    case Command::Help:
    case Command::Version:
        break;
    case Command::Count:
        return count(settings, c);
    case Command::Export:
        return exportList(inv.file, settings, c);
    case Command::Import:
        return importFile(inv.file, settings, c);
    case Command::GetEmails:
        return getEmails(inv, settings, c);
    case Command::Filter:
        return filterStored(settings, c);
    }
    return ExitCode::BadArguments;
}

} // namespace pelnar::commandline
