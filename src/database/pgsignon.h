#pragma once

#include "platform/Error.h"

#include <QString>

struct pg_conn;

namespace pelnar {
class SessionPasswords;
}

// Signing on to a PostgreSQL server. libpq's own sources of a password come
// first (~/.pgpass, the file PGPASSFILE names, PGPASSWORD); only when the
// server still wants one is the user asked, through the SessionPasswords the
// program gave (Database::usePasswords): a dialog in the window, the terminal
// on the command line. None means nobody can be asked (a run under a timer, a
// test): the sign-on then fails with a plain message. A password the server refuses
// is forgotten, so that the next try asks again instead of repeating it.
namespace pelnar::pgsignon {

// Why a sign-on failed, read from libpq's words.
enum class Refusal {
    WrongPassword,  // the server refused the password (or the role, which it will not tell apart)
    NoPassword,     // a password is needed and none was given
    NoSuchDatabase, // the server has no database of that name
    NoSuchRole,     // the server has no such role (trust or peer sign-on)
    NotAllowed,     // pg_hba.conf has no entry for this user, host or TLS mode
    Unreachable,    // no server answered at that host and port
    Tls,            // TLS was asked for and could not be set up or verified
    Other,
};
Refusal refusalOf(const QString& libpqMessage);

// Who signs on where, for the messages.
struct Target {
    QString user;
    QString database;
    QString host; // empty: this computer
    QString port;
};
// The role, database, host and port a URL names, with libpq's defaults (the
// PG* variables, the login name) for what it leaves out.
Target targetOf(const QString& url);

// The plain sentence for a refusal; detail is libpq's message (shown only
// where no plain sentence says it).
QString message(Refusal refusal, const Target& target, const QString& detail);

// Opens a connection to url (a location::parse'd URL, holding no password),
// in UTF-8; passwords may be null. The caller owns the connection (PQfinish);
// on failure nothing is left open. The error's userText is the plain
// sentence, its detail libpq's own words.
[[nodiscard]] Result<pg_conn*> connect(const QString& url, SessionPasswords* passwords);

} // namespace pelnar::pgsignon
