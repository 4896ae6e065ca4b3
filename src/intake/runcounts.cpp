#include "intake/runcounts.h"

#include "platform/counted.h"

namespace pelnar::intake {

namespace {

QString skippedPart(qint64 skipped) {
    return QStringLiteral(", %1 skipped as removed before").arg(skipped);
}

} // namespace

QString retrievalLine(const RunCounts& c) {
    return platform::counted(c.newMessages, u"new message", u"new messages") + QStringLiteral("; ") +
           platform::counted(c.added, u"address added", u"addresses added") +
           QStringLiteral(", %1 removed").arg(c.removed) + skippedPart(c.skippedRemoved) + u'.';
}

QString removedLine(qint64 removed) {
    return platform::counted(removed, u"address removed.", u"addresses removed.");
}

QString importedLine(qint64 added, qint64 skippedRemoved) {
    return QStringLiteral("Imported ") + platform::counted(added, u"address", u"addresses") +
           skippedPart(skippedRemoved) + u'.';
}

} // namespace pelnar::intake
