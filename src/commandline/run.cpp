#include "commandline/run.h"

#include "database/DataView.h"
#include "importexport/AddressExport.h"
#include "importexport/AddressImport.h"
#include "importexport/NamedImport.h"
#include "database/DoNotMail.h"
#include "intake/RunCounts.h"
#include "platform/counted.h"
#include "platform/filesafety.h"
#include "settings/SettingsStore.h"

#include <QDir>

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

void summary(const Console& c, const QString& line) {
    if (!c.quiet)
        c.err(line);
}

ExitCode count(SettingsStore& settings, const Console& c) {
    const QString database = settings.read(keys::Database);
    MasterList master(database);
    if (!master.status)
        return databaseFailed(c, database, master.status.error());
    c.out(QString::number(master.view.recordCount()));
    return ExitCode::Success;
}

ExitCode exportList(const QString& path, SettingsStore& settings, const Console& c) {
    const QString database = settings.read(keys::Database);
    MasterList master(database);
    if (!master.status)
        return databaseFailed(c, database, master.status.error());
    // The database is open now, so the check also refuses its files.
    if (Status target = filesafety::checkWritable(path, settings.logFiles()); !target) {
        c.err(target.error().message());
        return ExitCode::FileFailure;
    }
    const bool csv = path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    const RowSet& rows = master.view.rowSet();
    if (Status s = csv ? addressexport::writeCsv(rows, path) : addressexport::write(rows, path); !s) {
        c.err(s.error().message());
        return ExitCode::FileFailure;
    }
    summary(c, QStringLiteral("Exported %1 to %2.")
                   .arg(counted(rows.rowCount(), u"row", u"rows"), QDir::toNativeSeparators(path)));
    return rows.rowCount() > 0 ? ExitCode::Success : ExitCode::NothingToDo;
}

ExitCode importFile(const QString& path, SettingsStore& settings, const Console& c) {
    const QString database = settings.read(keys::Database);
    DataView view;
    view.setDatabaseName(database);
    // Opened first, so that the check below also refuses its files.
    Result<Database*> db = view.database();
    if (!db)
        return databaseFailed(c, database, db.error());
    if (Status readable = filesafety::checkReadable(path); !readable) {
        c.err(readable.error().message());
        return ExitCode::FileFailure;
    }
    Result<QString> text = addressimport::readFile(path);
    if (!text) {
        c.err(text.error().message());
        return ExitCode::FileFailure;
    }
    c.progress(QStringLiteral("Importing %1 ...").arg(QDir::toNativeSeparators(path)));

    // What was stored (added, left out as on the do-not-mail list), or the store's failure.
    Result<std::pair<qint64, qint64>> stored = std::pair<qint64, qint64>{};
    // A CSV file with names goes in with its names, as in the window.
    if (const std::optional<namedimport::Contacts> contacts = namedimport::read(*text)) {
        Database* d = *db;
        const namedimport::SkipAddress skip = [d](const QString& email) { return donotmail::isListed(*d, email); };
        stored = namedimport::store(*d, schema::Master, true, *contacts, skip).map([](const namedimport::Outcome& o) {
            return std::pair{o.added, o.doNotMail};
        });
    } else {
        const addressimport::PreparedList list(std::move(*text));
        if (list.isEmpty()) {
            c.progress({});
            c.err(QStringLiteral("%1 holds no address.").arg(QDir::toNativeSeparators(path)));
            return ExitCode::NothingToDo;
        }
        stored = addressimport::store(**db, schema::Master, list).map([](const addressimport::Stored& st) {
            return std::pair{st.added, st.removedBefore};
        });
    }
    c.progress({});
    if (!stored) {
        c.err(QStringLiteral("No address could be imported: %1").arg(stored.error().message()));
        return ExitCode::DatabaseFailure;
    }
    const auto [added, doNotMail] = *stored;
    summary(c, intake::importedLine(added, doNotMail));
    return added > 0 ? ExitCode::Success : ExitCode::NothingToDo;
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
    settings.writeStartupDefaults();
    switch (inv.command) {
    case Command::Help:
    case Command::Version: break;
    case Command::Count: return count(settings, c);
    case Command::Export: return exportList(inv.file, settings, c);
    case Command::Import: return importFile(inv.file, settings, c);
    }
    return ExitCode::BadArguments;
}

} // namespace pelnar::commandline
