#include "platform/mail/MailSystem.h"

#include "platform/mail/IncomingSession.h"
#include "platform/mail/Sender.h"

namespace pelnar::mail {

MailSystem::MailSystem(QString configFolder, LogonPrompt* prompt)
    : configFolder_(std::move(configFolder)), prompt_(prompt) {}

MailSystem::~MailSystem() = default;

Status MailSystem::signOn() { return fail(QStringLiteral("sign on"), QStringLiteral("not implemented yet")); }

void MailSystem::signOff() {
    if (incoming_)
        incoming_->close();
    incoming_.reset();
    sessionId_ = 0;
}

QString MailSystem::serverName() const { return profile_ ? profile_->incoming : QString(); }

Status MailSystem::fetch() { return fail(QStringLiteral("fetch"), QStringLiteral("not implemented yet")); }

qint64 MailSystem::count() const { return incoming_ ? incoming_->count() : 0; }

Status MailSystem::select(qint64 index) {
    if (index == -1) {
        outgoing_ = OutgoingMessage{};
        return {};
    }
    if (!incoming_)
        return fail(QStringLiteral("select message"), QStringLiteral("not signed on"));
    auto m = incoming_->message(index);
    if (!m)
        return tl::unexpected(m.error());
    fields_ = *m;
    return {};
}

void MailSystem::addRecipient(RecipientType type, const QString& address) {
    outgoing_.recipients.append(Recipient{type, address});
}

Status MailSystem::send(bool showClientWindow) {
    if (showClientWindow)
        return handToDesktopClient(desktopClient_, outgoing_, timeoutSeconds_);
    if (!profile_)
        return fail(QStringLiteral("send"), QStringLiteral("not signed on"));
    return sendMessage(*profile_, sessionPassword_, outgoing_, timeoutSeconds_);
}

} // namespace pelnar::mail
