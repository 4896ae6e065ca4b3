// GMime (GLib) first: Qt's "signals" keyword would break the GLib headers.
// clang-format off
#include <gmime/gmime.h>
// clang-format on

#include "platform/mail/sender.h"

#include "platform/filesafety.h"
#include "platform/mail/MailUrl.h"
#include "platform/mail/senderinternal.h"
#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <mutex>

namespace pelnar::mail {

namespace detail {

void initGMime() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

Result<CheckedMessage> check(const OutgoingMessage& message) {
    CheckedMessage checked;
    if (message.recipients.isEmpty())
        return fail(QStringLiteral("send"), QStringLiteral("no recipient"),
                    QStringLiteral("The message has no recipient. Nothing was sent."));
    checked.recipients.reserve(size_t(message.recipients.size()));
    for (qsizetype i = 0; i < message.recipients.size(); ++i) {
        auto address = usableAddress(message.recipients[i].address);
        if (!address) {
            Error e = address.error();
            e.userText = QStringLiteral("Recipient %1 of %2: %3 Nothing was sent.")
                             .arg(i + 1)
                             .arg(message.recipients.size())
                             .arg(e.userText);
            return tl::unexpected(e);
        }
        checked.recipients.push_back(std::move(*address));
    }
    // The rules for the text hold on both roads, over SMTP and through the
    // desktop's client. Mail headers, GMime's text and a program's arguments
    // all end at a NUL: what follows it would be lost without a word.
    for (const auto& [field, text] : {std::pair{QStringLiteral("subject"), &message.subject},
                                      std::pair{QStringLiteral("message"), &message.noteText}})
        if (text->contains(QChar(0)))
            return fail(
                QStringLiteral("send"), QStringLiteral("NUL in the %1").arg(field),
                QStringLiteral("The %1 holds a NUL character, which mail cannot carry. Nothing was sent.")
                    .arg(field));
    // A subject is one header line: a line break typed into it could start a
    // header of its own, so each becomes a space.
    checked.subject = message.subject;
    for (QChar& c : checked.subject)
        if (c == u'\r' || c == u'\n')
            c = u' ';
    checked.noteText = message.noteText;
    checked.attachmentPath = message.attachmentPath;
    checked.unsubscribeHeading = message.unsubscribeHeading;
    if (!message.attachmentPath.isEmpty()) {
        // Reading the open database here would drop the engine's locks on it.
        if (platform::isOpenDatabaseFile(message.attachmentPath))
            return fail(QStringLiteral("attachment"), QStringLiteral("open database"),
                        QStringLiteral("The attachment %1 cannot be read: it belongs to the open database. "
                                       "Nothing was sent.")
                            .arg(message.attachmentPath));
        auto file = std::make_shared<QFile>();
        if (Status opened = platform::openRegularFile(*file, message.attachmentPath); !opened)
            return fail(QStringLiteral("attachment"), opened.error().detail,
                        QStringLiteral("The attachment %1 cannot be read: %2. Nothing was sent.")
                            .arg(message.attachmentPath, opened.error().detail));
        // The size is known before anything is read; the file is read while
        // the message is sent, never held whole in memory.
        checked.attachmentBytes = file->size();
        if (checked.attachmentBytes > maxAttachmentBytes)
            return fail(QStringLiteral("attachment"), QStringLiteral("too large"),
                        QStringLiteral("The attachment %1 is larger than %2 MB, the most Pelnar sends. "
                                       "Nothing was sent.")
                            .arg(message.attachmentPath)
                            .arg(maxAttachmentBytes >> 20));
        checked.attachment = std::move(file);
    }
    return checked;
}

Result<MailAddress> fromAddress(const Profile& profile) {
    auto from = usableAddress(profile.from);
    if (!from)
        return fail(QStringLiteral("send"), from.error().detail,
                    QStringLiteral(
                        "The sender address \"%1\" of the mail profile %2 is not usable. Nothing was sent.")
                        .arg(profile.from, profile.name));
    return from;
}

QString deliveredSentence(const std::vector<MailAddress>& recipients, size_t deliveredCount) {
    if (deliveredCount == 0)
        return QStringLiteral("Nothing was sent.");
    QStringList names;
    for (size_t i = 0; i < deliveredCount && i < recipients.size(); ++i)
        names << recipients[i].address;
    return QStringLiteral("The message was already sent to these %1 recipients: %2.")
        .arg(deliveredCount)
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace detail

namespace {

// A message checked in full and composed, with what the envelope needs.
struct Prepared {
    detail::CheckedMessage checked;
    MailAddress from;
    detail::MessageStream mime;
};

Result<Prepared> prepare(const Profile& profile, const OutgoingMessage& message) {
    auto checked = detail::check(message);
    if (!checked)
        return tl::unexpected(checked.error());
    auto from = detail::fromAddress(profile);
    if (!from)
        return tl::unexpected(from.error());
    auto mime = detail::compose(profile, *from, *checked);
    if (!mime)
        return tl::unexpected(mime.error());
    return Prepared{std::move(*checked), std::move(*from), std::move(*mime)};
}

} // namespace

Result<QByteArray> composeMessage(const Profile& profile, const OutgoingMessage& message) {
    auto prepared = prepare(profile, message);
    if (!prepared)
        return tl::unexpected(prepared.error());
    return prepared->mime.readAll();
}

Status sendMessage(const Profile& profile, const ServerAccess& server, const OutgoingMessage& message,
                   const Progress& progress) {
    auto prepared = prepare(profile, message);
    if (!prepared)
        return tl::unexpected(prepared.error());
    auto& [checked, from, mime] = *prepared;
    const QString outgoing = profile.outgoing.trimmed();
    if (outgoing.startsWith(QStringLiteral("sendmail:"), Qt::CaseInsensitive))
        return detail::sendThroughProgram(outgoing.mid(9), mime, from.envelope, checked.recipients,
                                          server.timeoutSeconds, progress);
    if (server.url.scheme == MailUrl::Scheme::Smtp || server.url.scheme == MailUrl::Scheme::Smtps)
        return detail::sendSmtp(server, mime, from.envelope, checked.recipients, progress);
    return fail(
        QStringLiteral("send"), withoutUserInformation(outgoing),
        QStringLiteral("The mail profile %1 has no usable outgoing server (\"%2\"); use smtp://, smtps:// or "
                       "sendmail:. Nothing was sent.")
            .arg(profile.name, withoutUserInformation(outgoing)));
}

Status checkOutgoing(const Profile& profile, const ServerAccess& server) {
    const QString outgoing = profile.outgoing.trimmed();
    if (outgoing.startsWith(QStringLiteral("sendmail:"), Qt::CaseInsensitive))
        return {};
    if (server.url.scheme == MailUrl::Scheme::Smtp || server.url.scheme == MailUrl::Scheme::Smtps)
        return detail::signOnSmtp(server);
    return fail(QStringLiteral("sign on"), withoutUserInformation(outgoing),
                QStringLiteral("The outgoing server \"%1\" is not one of smtp://, smtps:// or sendmail:.")
                    .arg(withoutUserInformation(outgoing)));
}

Status sendMessage(const Profile& profile, const Secret& password, const OutgoingMessage& message,
                   int timeoutSeconds) {
    ServerAccess server;
    server.url = parseMailUrl(profile.outgoing);
    server.user = profile.user;
    server.password = password;
    server.caFile = profile.caFile;
    server.timeoutSeconds = timeoutSeconds;
    server.account = profile.name;
    server.method = profile.signOn;
    return sendMessage(profile, server, message);
}

} // namespace pelnar::mail
