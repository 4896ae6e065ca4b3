#pragma once

#include "platform/Error.h"
#include "platform/Progress.h"
#include "platform/mail/Profile.h"
#include "platform/mail/ServerAccess.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace pelnar::mail {

// The five fields the program stores of a fetched message.
struct MessageFields {
    QString originatorAddress; // addr-spec of the first From mailbox (else Sender), ASCII form
    QString subject;           // decoded (RFC 2047)
    QString dateReceived;      // date-time text of the received time
    QString originatorName;    // decoded display name, else the address
    QString noteText;          // first text/plain part (else text of text/html), CRLF line ends
    QString bounce;            // what it says as returned mail (mail/bounce.h encode())
    // noteText in UTF-8, made with it by the reader (on the parse threads of a
    // fetch), so that the thread storing the rows binds it without converting
    // it; empty when the reader did not make it.
    QByteArray noteUtf8;
};

enum class RecipientType { To = 1, Bcc = 3 };

struct Recipient {
    RecipientType type = RecipientType::To;
    QString address;
};

// The message composed at message index -1.
struct OutgoingMessage {
    QList<Recipient> recipients;
    QString subject;
    QString noteText;
    QString attachmentPath; // empty: none
    // The subject an unsubscribe request should carry (the heading the subject
    // filter removes senders by); empty: the request names no subject.
    QString unsubscribeHeading;
};

// What the mail layer cannot know by itself and must ask the user: the logon
// dialogue. The desktop shows a dialog; tests script it.
class LogonPrompt {
  public:
    virtual ~LogonPrompt() = default;
    // No profile exists: the user describes one (incoming URL, user, outgoing URL,
    // from) and may give a password for this session only. Nothing on cancel.
    struct NewProfile {
        Profile profile;
        Secret password; // for this session only
    };
    virtual std::optional<NewProfile> createProfile() = 0;
    // The profile has no password-command and ~/.netrc has no entry: ask for the
    // password of this session. Nothing on cancel.
    virtual std::optional<Secret> password(const Profile& profile) = 0;
};

class IncomingSession; // the connection to the Inbox, one per sign-on

// The error of a fetch the user stopped, and how to tell it from a failure.
Error stoppedError();
bool isStopped(const Error& e);

// The session and the message set of the program, in one object that lives as
// long as the main window. The call orders are those of retrieval and sending:
//   retrieval: setUserName, signOn, setSessionId(sessionId()), fetch, count,
//              select(i) and fields() for each i, signOff;
//   sending:   setUserName, setDownloadMail(false), signOn, select(-1),
//              addRecipient..., setSubject, setNoteText, setAttachmentPath, send, signOff.
class MailSystem {
  public:
    // configFolder holds profiles.ini; prompt may be null (then sign-on fails
    // where it would have to ask).
    MailSystem(QString configFolder, LogonPrompt* prompt);
    ~MailSystem();

    // --- session ---
    void setUserName(const QString& profileName) { userName_ = profileName; }
    QString userName() const { return userName_; }
    void setDownloadMail(bool on) { downloadMail_ = on; }
    bool downloadMail() const { return downloadMail_; }
    [[nodiscard]] Status signOn();
    qint64 sessionId() const { return sessionId_; }
    void signOff();
    // The server the signed-on profile reads from, for messages ("imap://host").
    QString serverName() const;
    // The From address of every profile: the user's own addresses.
    QStringList ownAddresses() const;

    // --- message set ---
    void setSessionId(qint64 id) { messageSession_ = id; }
    // Loads the Inbox's list of messages; the messages themselves are fetched
    // while select() walks through them, a few ahead over parallel connections.
    [[nodiscard]] Status fetch();
    qint64 count() const;
    // The stable key of listed message index within its account (IMAP
    // UIDVALIDITY:UID, POP3 UIDL, Maildir unique name, mbox digest); empty
    // before fetch().
    QString key(qint64 index) const;
    // Limits the fetched set to these listed indexes (ascending): count() and
    // select() then speak of them only.
    void keep(std::vector<qint64> indexes);
    // The signed-on account as a retrieval records what it fetched: the
    // incoming address without user information, and the user.
    QString account() const;
    // Selects message index (0..count-1); -1 selects the outgoing message.
    [[nodiscard]] Status select(qint64 index);
    const MessageFields& fields() const { return fields_; }

    // --- outgoing message (index -1) ---
    void addRecipient(RecipientType type, const QString& address);
    void setSubject(const QString& subject) { outgoing_.subject = subject; }
    void setNoteText(const QString& text) { outgoing_.noteText = text; }
    void setAttachmentPath(const QString& path) { outgoing_.attachmentPath = path; }
    void setUnsubscribeHeading(const QString& heading) { outgoing_.unsubscribeHeading = heading; }
    const OutgoingMessage& outgoing() const { return outgoing_; }
    // Sends the outgoing message. showClientWindow: hand it to the desktop's mail
    // client instead (xdg-email); nothing is sent by the program then.
    // With whileWaiting the message goes out on a thread of its own while this
    // thread calls whileWaiting now and then (the window paints in it);
    // progress is called on the sending thread, recipients and data done over all.
    [[nodiscard]] Status send(bool showClientWindow, const Progress& progress = {},
                              const std::function<void()>& whileWaiting = {});
    // Signs on to the profile's outgoing server and off again (after signOn()).
    [[nodiscard]] Status checkOutgoing();

    // The desktop mail client program (default "xdg-email"); tests point it elsewhere.
    void setDesktopClientProgram(const QString& program) { desktopClient_ = program; }
    QString desktopClientProgram() const { return desktopClient_; }

    // How long a server may stay silent before the operation fails (seconds).
    void setTimeoutSeconds(int seconds) { timeoutSeconds_ = seconds; }
    int timeoutSeconds() const { return timeoutSeconds_; }
    // The largest message read from a server, and the longest it may take.
    void setMessageLimits(qint64 maxBytes, int maxSeconds) {
        maxMessageBytes_ = maxBytes;
        maxMessageSeconds_ = maxSeconds;
    }
    // Called now and then while fetch() and select() wait for a server (the
    // window paints in it); returning false stops the fetch: select() then
    // fails with stoppedError().
    void setKeepGoing(std::function<bool()> keepGoing) { keepGoing_ = std::move(keepGoing); }

    // The profile of the current session (after signOn).
    const std::optional<Profile>& profile() const { return profile_; }

  private:
    // Finds the password for the server (password-command, ~/.netrc, the prompt),
    // or the OAuth2 token (token-command), once per session.
    [[nodiscard]] Status ensurePassword(const QString& serverUrl);
    // Runs the token command for a fresh token.
    [[nodiscard]] Status fetchToken();
    ServerAccess accessTo(const QString& serverUrl) const;
    // Runs work that signs on; when the server refuses an OAuth2 token, runs it
    // once more with a fresh token.
    [[nodiscard]] Status withFreshTokenOnRefusal(const std::function<Status()>& signedOnWork);

    QString configFolder_;
    LogonPrompt* prompt_;
    QString userName_;
    bool downloadMail_ = true;
    qint64 sessionId_ = 0;
    qint64 sessionsOpened_ = 0;
    qint64 messageSession_ = 0;
    std::optional<Profile> profile_;
    Secret sessionPassword_;    // only in memory, only for this session
    Secret sessionToken_;       // likewise; wiped when replaced or dropped
    bool tokenRenewed_ = false; // signing on again with a token fetched after a refusal
    std::unique_ptr<IncomingSession> incoming_;
    MessageFields fields_;
    OutgoingMessage outgoing_;
    QString desktopClient_ = QStringLiteral("xdg-email");
    int timeoutSeconds_ = 60;
    qint64 maxMessageBytes_ = 100 * 1024 * 1024;
    int maxMessageSeconds_ = 600;
    std::function<bool()> keepGoing_;
};

} // namespace pelnar::mail
