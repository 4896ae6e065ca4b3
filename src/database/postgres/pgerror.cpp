#include "database/postgres/pgerror.h"

#include <QByteArray>
#include <libpq-fe.h>

namespace pelnar::postgres {

bool connectionLost(const pg_conn* connection) {
    return !connection || PQstatus(connection) == CONNECTION_BAD;
}

QByteArray sqlState(const pg_result* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? QByteArray(state) : QByteArray();
}

Error pgError(pg_conn* connection, const pg_result* result, const QString& what) {
    QString detail;
    if (const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr) {
        detail = QString::fromUtf8(primary);
        if (const char* more = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            detail += QStringLiteral(" (%1)").arg(QString::fromUtf8(more));
    } else if (connection) {
        detail = QString::fromUtf8(PQerrorMessage(connection)).trimmed();
    }
    if (detail.isEmpty())
        detail = connection ? QStringLiteral("unknown failure") : QStringLiteral("not connected");
    if (connectionLost(connection)) {
        const QString host = connection ? QString::fromUtf8(PQhost(connection)) : QString();
        return Error{what, detail,
                     QStringLiteral("The connection to the database server %1 was lost (%2). The server "
                                    "undid the unfinished work: nothing is half done. Check the server and "
                                    "try again.")
                         .arg(host, detail)};
    }
    return Error{what, detail, detail};
}

} // namespace pelnar::postgres
