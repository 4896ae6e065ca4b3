#include "intake/RunCounts.h"

namespace pelnar::intake {

namespace {

QString count(qint64 n, const char* one, const char* many) {
    return QString::number(n) + u' ' + QLatin1String(n == 1 ? one : many);
}

QString skippedPart(qint64 skipped) {
    return QStringLiteral(", %1 skipped as removed before").arg(skipped);
}

} // namespace

QString retrievalLine(const RunCounts& c) {
    return count(c.newMessages, "new message", "new messages") + QStringLiteral("; ") +
           count(c.added, "address added", "addresses added") + QStringLiteral(", %1 removed").arg(c.removed) +
           skippedPart(c.skippedRemoved) + u'.';
}

QString removedLine(qint64 removed) { return count(removed, "address removed.", "addresses removed."); }

QString addedLine(qint64 added, qint64 skippedRemoved) {
    return count(added, "address added", "addresses added") + skippedPart(skippedRemoved) + u'.';
}

} // namespace pelnar::intake
