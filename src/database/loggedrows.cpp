#include "database/loggedrows.h"

#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "database/Query.h"
#include "database/ScopedFunction.h"
#include "database/identifiers.h"
#include "platform/addresstext.h"

namespace pelnar::loggedrows {

namespace {

const QString kWhat = QStringLiteral("delete logged rows");

Status run(Database& db, const QString& sql, const QVariantList& params = {}) {
    return runStatement(db, sql, params, kWhat).map([](qint64) {});
}

} // namespace

Status deleteMatching(Database& db, const Matcher& matches, bool withAddresses,
                      const donotmail::Entry* removal, qint64& removedFromMaster) {
    const ScopedFunction function(db.handle(), QByteArrayLiteral("deletion_key_match"), matches);
    if (!function.status())
        return fail(kWhat, function.status().error().detail);
    const QString address = QString::number(kByAddress);
    Status r = run(db, QStringLiteral("DELETE FROM system WHERE deletion_key_match(email, %1) "
                                      "OR deletion_key_match(subject, %2)")
                           .arg(address, QString::number(kBySubject)));
    if (r && withAddresses) {
        const QString matched = QStringLiteral("deletion_key_match(email, %1)").arg(address);
        if (removal)
            r = donotmail::addMasterRows(db, matched, *removal);
        if (r)
            r = run(db, QStringLiteral("DELETE FROM master WHERE ") + matched);
        if (r)
            removedFromMaster += db.changes();
    }
    return r;
}

Status deleteSameAddress(Database& db, const QString& table, const QString& key) {
    // The same address: equal once bare (SQL trim() with the same characters) and case-folded.
    return run(
        db,
        QStringLiteral("DELETE FROM %1 WHERE lower(fold(trim(email, ?))) = ?").arg(quoteIdentifier(table)),
        {addresstext::aroundCharacters(), addresstext::key(key)});
}

Status deleteContaining(Database& db, const QString& table, const QString& field, const QString& text) {
    const Statement statement = Statement::deleteContains(table, field, text);
    return run(db, statement.sql(), statement.params());
}

} // namespace pelnar::loggedrows
