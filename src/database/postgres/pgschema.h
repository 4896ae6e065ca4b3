#pragma once

#include <QStringList>

namespace pelnar::pgschema {

// The statements that make a PostgreSQL database Pelnar's, in order, each
// safe to run again (IF NOT EXISTS, OR REPLACE). The tables are the file
// engine's with a "rowid bigserial" column first where the file's tables have
// SQLite's row id; addresses are unique as the file engine's COLLATE NOCASE
// compares them, ASCII letters without regard to case: the unique indexes
// are on pelnar_nocase(email), lower(email COLLATE "C").
QStringList statements();

// A query giving one row with 1 when the schema is complete (then nothing
// needs making and no lock is taken).
QByteArray completeCheck();

} // namespace pelnar::pgschema
