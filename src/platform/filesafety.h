#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace pelnar::platform {

// The database files the program has open. SQLite keeps its locks as POSIX
// record locks, and the kernel drops all of a process's locks on a file as soon
// as the process closes any descriptor of it: one read of the database, its
// -wal or its -shm by anything but SQLite (a text reader, an attachment, a
// save over it) lets another process believe it is alone with the file,
// checkpoint and delete the log under the program's feet. The database layer
// registers each file it opens; readers and writers of user-named files ask
// here before they open anything.
void holdDatabase(const QString& path);
void releaseDatabase(const QString& path);

// True when both paths name the same file (the same inode when both exist;
// otherwise the same absolute path once links in the folder are resolved).
bool sameFile(const QString& a, const QString& b);

// True when the path names an open database of the program or one of its
// -wal, -shm or -journal files.
bool isOpenDatabaseFile(const QString& path);

// Refuses to read a file of an open database. Nothing is opened.
[[nodiscard]] Status checkReadable(const QString& path);

// Refuses to write a user-named file onto an open database's files or onto
// one of `logs` (the log files the command must not replace). Nothing is opened.
[[nodiscard]] Status checkWritable(const QString& path, const QStringList& logs = {});

} // namespace pelnar::platform
