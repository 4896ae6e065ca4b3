#include "platform/mail/MailSystem.h"

#include "platform/mail/IncomingSession.h"
#include "platform/mail/MailUrl.h"
#include "platform/mail/credentials.h"
#include "platform/mail/curlinbox.h"
#include "platform/mail/localinbox.h"
#include "platform/mail/sender.h"

#include <chrono>
#include <future>

namespace pelnar::mail {

Error stoppedError() {
    return Error{QStringLiteral("stopped"), QStringLiteral("stopped by the user"),
                 QStringLiteral("The retrieval was stopped.")};
}

bool isStopped(const Error& e) {
    return e.what == QStringLiteral("stopped");
}

namespace {

Error signOnError(const QString& detail, const QString& userText) {
    return Error{QStringLiteral("sign on"), detail, userText};
}

} // namespace

MailSystem::MailSystem(QString configFolder, LogonPrompt* prompt)
    : configFolder_(std::move(configFolder)), prompt_(prompt) {}

MailSystem::~MailSystem() {
    signOff();
    sessionPassword_.clear();
}

QStringList MailSystem::ownAddresses() const {
    QStringList out;
    for (const Profile& p : Profiles(configFolder_).all())
        if (!p.from.trimmed().isEmpty())
            out << p.from.trimmed();
    return out;
}

Status MailSystem::signOn() {
    signOff();
    profile_.reset();
    sessionPassword_.clear();
    sessionToken_.clear();
    Profiles profiles(configFolder_);
    std::optional<Profile> found = profiles.find(userName_);
    if (!found) {
        const QList<Profile> all = profiles.all();
        if (!all.isEmpty()) {
            const QString text =
                userName_.trimmed().isEmpty()
                    ? QStringLiteral(
                          "No mail profile is marked default=true in %1, and it holds more than one.")
                          .arg(profiles.filePath())
                    : QStringLiteral("There is no mail profile named \"%1\" in %2.")
                          .arg(userName_, profiles.filePath());
            return tl::unexpected(signOnError(QStringLiteral("no such profile"), text));
        }
        if (!prompt_)
            return tl::unexpected(
                signOnError(QStringLiteral("no profile"),
                            QStringLiteral("No mail profile exists yet in %1.").arg(profiles.filePath())));
        std::optional<LogonPrompt::NewProfile> created = prompt_->createProfile();
        if (!created)
            return tl::unexpected(
                signOnError(QStringLiteral("cancelled"), QStringLiteral("The mail logon was cancelled.")));
        Profile p = created->profile;
        if (p.name.trimmed().isEmpty())
            p.name = userName_.trimmed().isEmpty() ? QStringLiteral("Default") : userName_.trimmed();
        p.isDefault = true; // the first and only profile
        if (parseMailUrl(p.incoming).scheme == MailUrl::Scheme::Unknown)
            return tl::unexpected(
                signOnError(QStringLiteral("bad incoming address"),
                            QStringLiteral("The incoming mail address \"%1\" is not one of imap://, "
                                           "imaps://, pop3://, pop3s://, maildir:/path, mbox:/path.")
                                .arg(withoutUserInformation(p.incoming))));
        // The password is for this session only: the profile is stored without it.
        if (Status saved = profiles.save(p); !saved)
            return saved;
        found = p;
        keepOutOfCoreDumps();
        sessionPassword_ = std::move(created->password);
    }
    profile_ = found;
    const MailUrl incoming = parseMailUrl(profile_->incoming);
    if (downloadMail_ && incoming.scheme == MailUrl::Scheme::Unknown) {
        const Error e =
            signOnError(QStringLiteral("bad incoming address"),
                        QStringLiteral("The mail profile \"%1\" has no usable incoming address (\"%2\").")
                            .arg(profile_->name, withoutUserInformation(profile_->incoming)));
        profile_.reset();
        return tl::unexpected(e);
    }
    // Sending signs on without downloading: only the outgoing server's password matters then.
    if (Status s = ensurePassword(downloadMail_ ? profile_->incoming : profile_->outgoing); !s) {
        profile_.reset();
        sessionPassword_.clear();
        sessionToken_.clear();
        return s;
    }
    sessionId_ = ++sessionsOpened_;
    return {};
}

Status MailSystem::ensurePassword(const QString& serverUrl) {
    if (!profile_)
        return fail(QStringLiteral("sign on"), QStringLiteral("not signed on"));
    const MailUrl url = parseMailUrl(serverUrl);
    if (!url.isNetwork())
        return {};
    if (profile_->usesOAuth2())
        return sessionToken_.isEmpty() ? fetchToken() : Status{};
    if (!sessionPassword_.isEmpty())
        return {};
    if (!profile_->passwordCommand.trimmed().isEmpty()) {
        Result<Secret> pw = runPasswordCommand(profile_->passwordCommand, timeoutSeconds_);
        if (!pw)
            return tl::unexpected(pw.error());
        keepOutOfCoreDumps();
        sessionPassword_ = std::move(*pw);
        return {};
    }
    if (netrcHasEntry(url.host))
        return {}; // libcurl reads it from ~/.netrc itself
    if (!prompt_)
        return tl::unexpected(
            signOnError(QStringLiteral("no password"),
                        QStringLiteral("No password is known for %1 (no password-command, no "
                                       "~/.netrc entry).")
                            .arg(url.serverBase())));
    std::optional<Secret> pw = prompt_->password(*profile_);
    if (!pw)
        return tl::unexpected(
            signOnError(QStringLiteral("cancelled"), QStringLiteral("The mail logon was cancelled.")));
    keepOutOfCoreDumps();
    sessionPassword_ = std::move(*pw);
    return {};
}

Status MailSystem::fetchToken() {
    sessionToken_.clear();
    if (profile_->tokenCommand.trimmed().isEmpty())
        return tl::unexpected(
            signOnError(QStringLiteral("no token command"),
                        QStringLiteral("The mail profile \"%1\" signs on with OAuth2 but names no "
                                       "token-command.")
                            .arg(profile_->name)));
    Result<Secret> token = runTokenCommand(profile_->tokenCommand, timeoutSeconds_);
    if (!token)
        return tl::unexpected(token.error());
    keepOutOfCoreDumps();
    sessionToken_ = std::move(*token);
    return {};
}

ServerAccess MailSystem::accessTo(const QString& serverUrl) const {
    ServerAccess access{parseMailUrl(serverUrl), profile_->user,  sessionPassword_,
                        profile_->caFile,        timeoutSeconds_, profile_->name,
                        profile_->signOn,        sessionToken_,   tokenRenewed_};
    access.maxMessageBytes = maxMessageBytes_;
    access.maxMessageSeconds = maxMessageSeconds_;
    return access;
}

Status MailSystem::withFreshTokenOnRefusal(const std::function<Status()>& signedOnWork) {
    Status done = signedOnWork();
    if (done || !isRefusedSignOn(done.error()) || !profile_->usesOAuth2())
        return done;
    // Access tokens live about an hour: a refused one has most likely expired,
    // and the command gives a fresh one. Once only, so that a wrong setting
    // does not knock on the server again and again.
    if (Status fresh = fetchToken(); !fresh)
        return fresh;
    // A second refusal then says that the new token was refused too.
    tokenRenewed_ = true;
    done = signedOnWork();
    tokenRenewed_ = false;
    return done;
}

void MailSystem::signOff() {
    if (incoming_)
        incoming_->close();
    incoming_.reset();
    sessionId_ = 0;
}

QString MailSystem::serverName() const {
    if (!profile_)
        return {};
    const MailUrl url = parseMailUrl(profile_->incoming);
    return url.isNetwork() ? url.serverBase() : url.text;
}

Status MailSystem::fetch() {
    if (!profile_ || sessionId_ == 0)
        return fail(QStringLiteral("fetch"), QStringLiteral("not signed on"),
                    QStringLiteral("The Inbox cannot be read before signing on."));
    if (incoming_) {
        incoming_->close();
        incoming_.reset();
    }
    if (Status s = ensurePassword(profile_->incoming); !s)
        return s;
    const MailUrl url = parseMailUrl(profile_->incoming);
    switch (url.scheme) {
    case MailUrl::Scheme::Maildir:
        incoming_ = openMaildir(url.path);
        return incoming_->list();
    case MailUrl::Scheme::Mbox:
        incoming_ = openMbox(url.path);
        return incoming_->list();
    case MailUrl::Scheme::Imap:
    case MailUrl::Scheme::Imaps:
    case MailUrl::Scheme::Pop3:
    case MailUrl::Scheme::Pop3s:
        return withFreshTokenOnRefusal([&]() -> Status {
            if (incoming_)
                incoming_->close();
            const ServerAccess access = accessTo(profile_->incoming);
            incoming_ = url.isImap() ? openImap(access, keepGoing_) : openPop3(access, keepGoing_);
            return incoming_->list();
        });
    default:
        return fail(QStringLiteral("fetch"), QStringLiteral("bad incoming address"),
                    QStringLiteral("The mail profile \"%1\" has no usable incoming address (\"%2\").")
                        .arg(profile_->name, withoutUserInformation(profile_->incoming)));
    }
}

qint64 MailSystem::count() const {
    return incoming_ ? incoming_->count() : 0;
}

QString MailSystem::key(qint64 index) const {
    return incoming_ ? incoming_->key(index) : QString();
}

void MailSystem::keep(std::vector<qint64> indexes) {
    if (incoming_)
        incoming_->keep(std::move(indexes));
}

QString MailSystem::account() const {
    if (!profile_)
        return {};
    const MailUrl url = parseMailUrl(profile_->incoming);
    const QString where = url.isNetwork() ? url.serverBase() : url.text;
    return where + u' ' + profile_->user;
}

Status MailSystem::select(qint64 index) {
    if (index == -1) {
        outgoing_ = OutgoingMessage{};
        return {};
    }
    if (!incoming_)
        return fail(QStringLiteral("select message"), QStringLiteral("not signed on"));
    if (index < 0 || index >= incoming_->count())
        return fail(QStringLiteral("select message"), QStringLiteral("no message %1").arg(index),
                    QStringLiteral("The Inbox has no message number %1.").arg(index));
    auto m = incoming_->message(index);
    if (!m)
        return tl::unexpected(m.error());
    fields_ = std::move(*m);
    return {};
}

void MailSystem::addRecipient(RecipientType type, const QString& address) {
    outgoing_.recipients.append(Recipient{type, address});
}

Status MailSystem::checkOutgoing() {
    if (!profile_)
        return fail(QStringLiteral("sign on"), QStringLiteral("not signed on"));
    if (Status s = ensurePassword(profile_->outgoing); !s)
        return s;
    return withFreshTokenOnRefusal(
        [&] { return mail::checkOutgoing(*profile_, accessTo(profile_->outgoing)); });
}

Status MailSystem::send(bool showClientWindow, const Progress& progress,
                        const std::function<void()>& whileWaiting) {
    if (showClientWindow)
        return handToDesktopClient(desktopClient_, outgoing_, timeoutSeconds_);
    if (!profile_)
        return fail(QStringLiteral("send"), QStringLiteral("not signed on"));
    if (Status s = ensurePassword(profile_->outgoing); !s)
        return s;
    return withFreshTokenOnRefusal([&]() -> Status {
        if (!whileWaiting)
            return sendMessage(*profile_, accessTo(profile_->outgoing), outgoing_, progress);
        // The thread works on its own copies: nothing it reads changes while
        // this thread handles events.
        auto sent =
            std::async(std::launch::async,
                       [profile = *profile_, access = accessTo(profile_->outgoing), message = outgoing_,
                        progress]() { return sendMessage(profile, access, message, progress); });
        while (sent.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
            whileWaiting();
        return sent.get();
    });
}

} // namespace pelnar::mail
