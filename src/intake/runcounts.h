#pragma once

#include <QString>

namespace pelnar::intake {

// What a retrieval and its filter runs did, for the line the window shows after it.
struct RunCounts {
    qint64 newMessages = 0;    // messages stored that no retrieval had stored before
    qint64 added = 0;          // addresses copied into master
    qint64 removed = 0;        // addresses the filters deleted from master
    qint64 skippedRemoved = 0; // addresses left out because they had been removed before
};

// "12 new messages; 10 addresses added, 2 removed, 1 skipped as removed before."
QString retrievalLine(const RunCounts& counts);
// "3 addresses removed." for a filter run on its own.
QString removedLine(qint64 removed);
// "Imported 5 addresses, 0 skipped as removed before." for an import into master.
QString importedLine(qint64 added, qint64 skippedRemoved);

} // namespace pelnar::intake
