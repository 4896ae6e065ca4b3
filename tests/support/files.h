#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace pelnar::test {

// Writes the bytes to the file (its folder made when missing); a failure fails the test.
void writeFile(const QString& path, const QByteArray& bytes);
// The file's bytes; "<missing>" when it cannot be read, so a comparison names the cause.
QByteArray readFile(const QString& path);

// The sqlite3 tool's path; empty when it is not installed.
QString sqliteTool();
// Runs the sqlite3 tool on the database with the SQL (or dot command), as
// another program would; its output, or "<sqlite3 failed: ...>".
QString runSqlite(const QString& database, const QString& sql, const QStringList& options = {});
// The rows of the table that the sqlite3 tool, a second process, reads; -1 when it cannot.
int outsideRowCount(const QString& database, const QString& table = QStringLiteral("master"));

// The kinds of file a test names as the database, made as the user would have
// them: "foreign" (another program's SQLite file, by the sqlite3 tool),
// "foreign wal" (the same in WAL mode), "not sqlite" (a text file), "zero bytes";
// "missing" makes nothing.
void makeDatabaseFile(const QString& path, const QString& kind);

// A stand-in for the desktop's mail client: a script in dir that records its
// arguments and exits with exitCode. recordedArgs() gives them back.
QString fakeMailClient(const QTemporaryDir& dir, int exitCode = 0);
QStringList recordedArgs(const QTemporaryDir& dir);

// Every file under the folder (hidden ones and subfolders included) that holds
// the text, in UTF-8 or UTF-16: where a secret must not be. The program's own
// name is left out of the bytes first, since the temporary folders carry it.
QStringList filesHolding(const QString& folder, const QString& text);

} // namespace pelnar::test
