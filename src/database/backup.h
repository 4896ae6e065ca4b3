#pragma once

#include "platform/Error.h"

#include <QDateTime>
#include <QString>
#include <functional>

namespace pelnar::dbcopy {

// Told the share of the pages copied so far, 0..100, between steps.
using Progress = std::function<void(int percent)>;

// Copies the database at `source` into `target` as it stood at one moment,
// while the program and other programs go on writing: SQLite's online backup
// runs in steps on a connection of its own whose read transaction is held from
// the first page to the last, so writers never make it start over and the
// copy is one consistent state. The copy is made beside the target and
// renamed over it only when it is complete.
[[nodiscard]] Status backup(const QString& source, const QString& target, const Progress& progress,
                            int pagesPerStep = 1024);

// What a chosen copy holds before it replaces anything: fails with a sentence
// for a file that is not a database of this program (no master table) or that
// fails SQLite's quick check; otherwise the number of addresses in it.
[[nodiscard]] Result<qint64> checkCopy(const QString& path);

// Replaces the content of the database at `live` with that of `copy`,
// through a connection of its own, so the program's other connections see it
// as another writer's commit and read their rows again.
[[nodiscard]] Status restore(const QString& copy, const QString& live, const Progress& progress,
                             int pagesPerStep = 1024);

// The dated copy a restore keeps of the list it replaces, beside it:
// <folder>/<name>-before-restore-<yyyyMMdd-HHmmss>.<suffix>.
QString datedCopyPath(const QString& live, const QDateTime& when);

} // namespace pelnar::dbcopy
