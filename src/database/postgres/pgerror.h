#pragma once

#include "platform/Error.h"

struct pg_conn;
struct pg_result;

namespace pelnar::postgres {

// A failure of the server or of libpq as an Error: the one place where
// libpq's error model becomes ours. The server's own message (with its
// detail and hint) is the detail; a lost connection says so plainly: the
// server undoes an unfinished transaction when its client goes, so nothing
// is half done. result may be null (libpq's own message is used then).
Error pgError(pg_conn* connection, const pg_result* result, const QString& what);

// True when the connection is gone (the server stopped, the network broke).
bool connectionLost(const pg_conn* connection);

// The SQLSTATE of a failed result ("23505"), or empty.
QByteArray sqlState(const pg_result* result);

} // namespace pelnar::postgres
