#include "app/databasechoice.h"

#include "database/databasefile.h"
#include "database/location.h"
#include "platform/Ui.h"

#include <QDir>

namespace pelnar::app {

QString newDatabaseQuestion(const QString& path) {
    return QStringLiteral("There is no Pelnar database at %1. Do you want to make a new, empty one there?")
        .arg(QDir::toNativeSeparators(path));
}

bool isServerLocation(const QString& location) {
    // Any text is a file path to location::parse except a URL, so a text it
    // refuses is a URL too (one holding a password, say).
    const Result<location::Location> parsed = location::parse(location);
    return !parsed || parsed->engine == location::Engine::Postgres;
}

QString fileOnlyText(const QString& feature) {
    return QStringLiteral("%1 works on a database file only, and this list is kept on a PostgreSQL server. "
                          "Copies of a server's database are made with the server's own tools (pg_dump).")
        .arg(feature);
}

Result<bool> agreeToDatabase(Ui& ui, const QString& path) {
    // A server's database is made on first use and checked by the opening;
    // the file checks below are the file engine's.
    if (isServerLocation(path)) {
        const Result<location::Location> where = location::parse(path);
        if (!where)
            return tl::unexpected(where.error());
        return true;
    }
    using databasefile::Kind;
    const Result<Kind> kind = databasefile::inspect(path);
    if (!kind)
        return tl::unexpected(kind.error());
    switch (*kind) {
    case Kind::Pelnar:
        return true;
    case Kind::Foreign:
    case Kind::NotSqlite:
        return tl::unexpected(databasefile::refusal(*kind));
    case Kind::Missing:
    case Kind::Empty:
        break;
    }
    if (path.isEmpty() || databasefile::isDefaultPath(path))
        return true;
    return ui.ask(newDatabaseQuestion(path), Buttons::YesNo, Icon::Question) == Answer::Yes;
}

} // namespace pelnar::app
