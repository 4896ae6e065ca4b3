#include "platform/mail/Sender.h"

namespace pelnar::mail {

Result<QByteArray> composeMessage(const Profile&, const OutgoingMessage&) {
    return fail(QStringLiteral("compose"), QStringLiteral("not implemented yet"));
}

Status sendMessage(const Profile&, const QString&, const OutgoingMessage&, int) {
    return fail(QStringLiteral("send"), QStringLiteral("not implemented yet"));
}

Status handToDesktopClient(const QString&, const OutgoingMessage&) {
    return fail(QStringLiteral("mail client"), QStringLiteral("not implemented yet"));
}

} // namespace pelnar::mail
