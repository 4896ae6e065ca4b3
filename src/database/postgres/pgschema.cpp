#include "database/postgres/pgschema.h"

#include "database/sqlfunctions.h"

namespace pelnar::pgschema {

QStringList statements() {
    QStringList s = {
        // The ASCII fold of the unique indexes: lower() in the "C" collation
        // changes A-Z only. One expression, so that the planner writes it into
        // queries and indexes alike (the statements compare
        // pelnar_nocase(email), and an index must be on that same expression
        // to answer them: the function's result is in the column's collation).
        QStringLiteral("CREATE OR REPLACE FUNCTION pelnar_nocase(text) RETURNS text LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS $$ SELECT lower($1 COLLATE \"C\") $$"),
        // The number the session's last insert took, 0 before it took any
        // (lastval() itself fails then, which would end the transaction).
        QStringLiteral("CREATE OR REPLACE FUNCTION pelnar_lastval() RETURNS bigint LANGUAGE plpgsql "
                       "VOLATILE AS $$ BEGIN RETURN lastval(); EXCEPTION WHEN "
                       "object_not_in_prerequisite_state THEN RETURN 0; END $$"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS system (rowid bigserial PRIMARY KEY, email text, "
                       "name text, subject text, date text, text text, bounce text)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS master (rowid bigserial PRIMARY KEY, email text, "
                       "name text)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS master_email ON master (pelnar_nocase(email))"),
        // The grid's order, texts in byte order.
        QStringLiteral("CREATE INDEX IF NOT EXISTS master_email_order ON master (email COLLATE \"C\")"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS master_name_order ON master (name COLLATE \"C\", "
                       "email COLLATE \"C\")"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS email (rowid bigserial PRIMARY KEY, groups text, "
                       "groups2 text)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS import (rowid bigserial PRIMARY KEY, email text)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS donotmail (rowid bigserial PRIMARY KEY, email text NOT NULL, "
            "date text, reason text, detail text, block text)"),
        QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS donotmail_email ON donotmail (pelnar_nocase(email))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS fetched (account text NOT NULL, key text NOT NULL, "
                       "PRIMARY KEY (account, key))"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS uncopied (id bigint PRIMARY KEY CHECK (id = 1), "
                       "fromrow bigint NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS listsize (rowid bigserial, day text PRIMARY KEY, "
                       "addresses bigint NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS bounce_counts (rowid bigserial PRIMARY KEY, email text, "
                       "source text, bounced text, class text, status text, reason text, counted bigint)"),
        QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS bounce_counts_email ON bounce_counts "
                       "(pelnar_nocase(email), source)"),
    };
    s += sqlfunctions::postgresFunctions();
    return s;
}

QByteArray completeCheck() {
    return QByteArrayLiteral("SELECT CASE WHEN to_regclass('bounce_counts_email') IS NOT NULL "
                             "AND to_regclass('master_name_order') IS NOT NULL "
                             "AND to_regprocedure('pelnar_nocase(text)') IS NOT NULL "
                             "AND to_regprocedure('pelnar_lastval()') IS NOT NULL "
                             "AND to_regprocedure('pelnar_fold(text)') IS NOT NULL "
                             "AND to_regprocedure('pelnar_grid_key(text)') IS NOT NULL THEN 1 ELSE 0 END");
}

} // namespace pelnar::pgschema
