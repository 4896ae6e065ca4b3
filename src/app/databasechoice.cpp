#include "app/databasechoice.h"

#include "database/databasefile.h"
#include "platform/Ui.h"

#include <QDir>

namespace pelnar {

QString newDatabaseQuestion(const QString& path) {
    return QStringLiteral("There is no Pelnar database at %1. Do you want to make a new, empty one there?")
        .arg(QDir::toNativeSeparators(path));
}

Result<bool> agreeToDatabase(Ui& ui, const QString& path) {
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

} // namespace pelnar
