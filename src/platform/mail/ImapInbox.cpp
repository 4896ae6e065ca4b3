#include "platform/mail/FetchQueue.h"
#include "platform/mail/ImapReplyFramer.h"
#include "platform/mail/IncomingSession.h"
#include "platform/mail/StreamConnection.h"
#include "platform/mail/StreamInbox.h"
#include "platform/mail/curlinbox.h"
#include "platform/mail/messagefields.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <algorithm>
#include <deque>
#include <map>

namespace pelnar::mail {

namespace {

// Connections, each taking runs of messages in turn. Servers allow about ten
// per user and address (Dovecot's default).
constexpr int kLanes = 3;
// One command asks for a run of this many messages (about this many bytes);
// each connection keeps two commands in flight, so the server always has the
// next run when it finishes one.
constexpr int kRunMessages = 100;
constexpr qint64 kRunBytes = 4 * 1024 * 1024;
constexpr size_t kInFlight = 2;
// The longest a receive waits before the deadlines are looked at again.
constexpr int kWaitMs = 50;

ImapLimits limitsFor(const ServerAccess& access) {
    ImapLimits l;
    l.maxMessage = access.maxMessageBytes;
    return l;
}

Error refused(const ServerAccess& access, const QString& what, const ImapStatusReply& s) {
    return refusedBy(access, what, QString::fromUtf8(s.text).trimmed());
}

std::optional<qint64> uidIn(const QByteArray& line) {
    static const QRegularExpression re(QStringLiteral("\\bUID (\\d{1,10})\\b"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

// One IMAP connection: libcurl's sign-on, then tagged commands and a strict
// reading of the replies, with every wait bounded.
class ImapLink {
  public:
    ImapLink(const ServerAccess& access, const QByteArray& ca, const std::atomic<bool>& stop)
        : access_(access), conn_(access, ca, stop), framer_(limitsFor(access)) {}

    // Connects, signs on and opens the Inbox read-only (EXAMINE): nothing this
    // connection does can change a flag.
    [[nodiscard]] Status open() {
        if (Status s = signOn(); !s)
            return s;
        return examine();
    }
    [[nodiscard]] Status signOn() {
        framer_ = ImapReplyFramer(limitsFor(access_));
        return conn_.open(QStringLiteral("sign on"));
    }
    [[nodiscard]] Status examine() {
        const QString what = QStringLiteral("open the Inbox");
        Result<QByteArray> tag = send("EXAMINE INBOX", what);
        if (!tag)
            return tl::unexpected(tag.error());
        for (;;) {
            Next n = next(0);
            if (n.fault != Fault::None)
                return tl::unexpected(n.error);
            const ImapParsedReply& r = *n.reply;
            if (r.numbered && r.numbered->word == "EXISTS")
                exists_ = r.numbered->number;
            if (r.status && r.status->tag == "*" && imapCodeNumber(r.status->code, "UIDVALIDITY"))
                uidValidity_ = *imapCodeNumber(r.status->code, "UIDVALIDITY");
            if (r.status && r.status->word == "BYE")
                return tl::unexpected(gone(what, *r.status));
            if (r.status && r.status->tag == *tag) {
                if (r.status->word != "OK")
                    return tl::unexpected(refused(access_, what, *r.status));
                return {};
            }
        }
    }
    void abandon() { conn_.abandon(); }

    [[nodiscard]] Result<QByteArray> send(const QByteArray& command, const QString& what) {
        const QByteArray tag = 'p' + QByteArray::number(++tags_);
        if (Status s = conn_.send(tag + ' ' + command + "\r\n", what); !s)
            return tl::unexpected(s.error());
        return tag;
    }

    using Fault = LinkFault;
    struct Next {
        std::optional<ImapParsedReply> reply;
        Fault fault = Fault::None;
        Error error;
        qint64 uid = 0; // the message of TooLarge and TooSlow
    };
    static Next faulted(Fault fault, Error error, qint64 uid = 0) {
        Next n;
        n.fault = fault;
        n.error = std::move(error);
        n.uid = uid;
        return n;
    }
    // The next reply. readingUid: the message the server is most likely
    // sending, for a fault whose reply does not name its UID yet.
    Next next(qint64 readingUid) {
        QElapsedTimer replyClock;
        replyClock.start();
        for (;;) {
            ImapReply raw;
            switch (framer_.next(raw)) {
            case ImapReplyFramer::Step::Reply: {
                Next n;
                n.reply = parseImapReply(raw);
                if (!n.reply)
                    return broken(QStringLiteral("an unreadable reply: ") +
                                  QString::fromLatin1(raw.pieces.front().left(80)));
                return n;
            }
            case ImapReplyFramer::Step::Error: {
                const std::optional<qint64> uid = uidIn(framer_.openText());
                if (framer_.refusedLiteral() >= 0 && (uid || readingUid > 0)) {
                    Next n = faulted(Fault::TooLarge, tooLarge(access_, framer_.refusedLiteral()),
                                     uid.value_or(readingUid));
                    conn_.abandon();
                    return n;
                }
                conn_.abandon();
                return broken(QString::fromLatin1(framer_.error()));
            }
            case ImapReplyFramer::Step::NeedMore:
                break;
            }
            if (readingUid > 0 && replyClock.elapsed() > qint64(access_.maxMessageSeconds) * 1000) {
                Next n =
                    faulted(Fault::TooSlow, tooSlow(access_), uidIn(framer_.openText()).value_or(readingUid));
                conn_.abandon();
                return n;
            }
            Result<qsizetype> got =
                conn_.receiveUnlessSilent(framer_.space(), kWaitMs, QStringLiteral("fetch messages"));
            if (!got)
                return faulted(faultOf(got.error()), got.error());
            framer_.received(*got);
        }
    }

    Error gone(const QString& what, const ImapStatusReply& bye) const {
        return conn_.broken(what, QStringLiteral("the server ended the session: ") +
                                      QString::fromUtf8(bye.text).trimmed());
    }

    qint64 exists() const { return exists_; }
    qint64 uidValidity() const { return uidValidity_; }

  private:
    Next broken(const QString& detail) {
        conn_.abandon();
        return faulted(Fault::Broken, conn_.broken(QStringLiteral("fetch messages"), detail));
    }
    const ServerAccess& access_;
    StreamConnection conn_;
    ImapReplyFramer framer_;
    qint64 tags_ = 0;
    qint64 exists_ = 0;
    qint64 uidValidity_ = 0;
};

class ImapInbox final : public StreamInbox {
  public:
    ImapInbox(const ServerAccess& access, KeepGoing keepGoing)
        : StreamInbox(access, std::move(keepGoing), kLanes) {}
    ~ImapInbox() override { close(); }

  private:
    // Lane 0 lists the Inbox: every UID with its size, a line each.
    [[nodiscard]] Result<std::vector<Listed>> listInbox(ImapLink& link) {
        std::vector<std::pair<qint64, qint64>> found;
        const QString what = QStringLiteral("list the Inbox");
        if (link.exists() > 0) {
            Result<QByteArray> tag = link.send("UID FETCH 1:* (UID RFC822.SIZE)", what);
            if (!tag)
                return tl::unexpected(tag.error());
            for (;;) {
                ImapLink::Next n = link.next(0);
                if (n.fault != ImapLink::Fault::None)
                    return tl::unexpected(n.error);
                const ImapParsedReply& r = *n.reply;
                if (r.fetch && r.fetch->uid)
                    found.emplace_back(*r.fetch->uid, r.fetch->size.value_or(0));
                if (r.status && r.status->word == "BYE")
                    return tl::unexpected(link.gone(what, *r.status));
                if (r.status && r.status->tag == *tag) {
                    if (r.status->word != "OK")
                        return tl::unexpected(refused(access_, what, *r.status));
                    break;
                }
            }
        }
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    found.end());
        uidValidity_ = link.uidValidity();
        std::vector<Listed> listed;
        listed.reserve(found.size());
        const QString validity = QString::number(uidValidity_) + u':';
        for (const auto& [uid, size] : found)
            listed.push_back(Listed{uid, size, validity + QString::number(uid)});
        return listed;
    }

    Error replaced() const {
        return Error{QStringLiteral("fetch messages"), QStringLiteral("UIDVALIDITY changed"),
                     QStringLiteral("The Inbox on the mail server %1 was replaced while it was read.")
                         .arg(access_.url.serverBase())};
    }

    void runLane(int lane) override {
        ImapLink link(access_, ca_, queue_->stopFlag());
        Error ended = stoppedError();
        // The others sign on meanwhile but open the Inbox only after the
        // listing: the server then brings its index of a new Inbox up to date
        // once, not on every connection at the same time.
        if (Status s = lane == 0 ? link.open() : link.signOn(); !s) {
            if (lane == 0)
                published(tl::unexpected(s.error()));
            queue_->laneEnded(s.error());
            return;
        }
        if (lane == 0) {
            Result<std::vector<Listed>> listed = listInbox(link);
            const bool ok = bool(listed);
            if (!ok)
                ended = listed.error();
            published(std::move(listed));
            if (!ok) {
                queue_->laneEnded(ended);
                return;
            }
        } else if (!awaitListing(ended)) {
            queue_->laneEnded(ended);
            return;
        } else if (Status s = link.examine(); !s) {
            queue_->laneEnded(s.error());
            return;
        } else if (link.uidValidity() != uidValidity_) {
            queue_->laneEnded(replaced());
            return;
        }
        fetchLoop(link, ended);
        queue_->laneEnded(ended);
    }

    struct Command {
        QByteArray tag;
        std::map<qint64, qint64> left; // UID -> index, not yet arrived
    };

    [[nodiscard]] Status request(ImapLink& link, std::deque<Command>& inFlight,
                                 std::map<qint64, qint64> items) {
        std::vector<qint64> uids;
        for (const auto& [uid, index] : items)
            uids.push_back(uid);
        Result<QByteArray> tag =
            link.send("UID FETCH " + imapUidSet(uids) + " (UID INTERNALDATE BODY.PEEK[])",
                      QStringLiteral("fetch messages"));
        if (!tag)
            return tl::unexpected(tag.error());
        inFlight.push_back(Command{*tag, std::move(items)});
        return {};
    }

    void failAll(std::deque<Command>& inFlight, const Error& e) {
        for (const Command& c : inFlight)
            for (const auto& [uid, index] : c.left)
                queue_->failed(index, e);
        inFlight.clear();
    }

    // After a message was refused the connection cannot go on: a new one asks
    // again for what had not arrived.
    [[nodiscard]] Status resume(ImapLink& link, std::deque<Command>& inFlight) {
        if (Status s = link.open(); !s)
            return s;
        if (link.uidValidity() != uidValidity_)
            return tl::unexpected(replaced());
        std::deque<Command> again;
        for (Command& c : inFlight)
            if (!c.left.empty())
                if (Status s = request(link, again, std::move(c.left)); !s) {
                    inFlight = std::move(again);
                    return s;
                }
        inFlight = std::move(again);
        return {};
    }

    void fetchLoop(ImapLink& link, Error& ended) {
        std::deque<Command> inFlight;
        const QString what = QStringLiteral("fetch messages");
        for (;;) {
            while (inFlight.size() < kInFlight) {
                const auto run = inFlight.empty() ? queue_->nextRun(kRunMessages, kRunBytes)
                                                  : queue_->nextRunNow(kRunMessages, kRunBytes);
                if (!run)
                    break;
                std::map<qint64, qint64> items;
                for (qint64 i = run->first; i <= run->second; ++i) {
                    // A size announced over the limit is refused before anything is read.
                    if (sizes_[size_t(i)] > access_.maxMessageBytes)
                        queue_->failed(i, tooLarge(access_, sizes_[size_t(i)]));
                    else
                        items.emplace(ids_[size_t(i)], i);
                }
                if (!items.empty())
                    if (Status s = request(link, inFlight, std::move(items)); !s) {
                        ended = s.error();
                        for (qint64 i = run->first; i <= run->second; ++i)
                            queue_->failed(i, s.error());
                        failAll(inFlight, s.error());
                        return;
                    }
            }
            if (inFlight.empty())
                return; // stopping
            const qint64 reading = inFlight.front().left.empty() ? 0 : inFlight.front().left.begin()->first;
            ImapLink::Next n = link.next(reading);
            if (n.fault == ImapLink::Fault::Stop)
                return;
            if (n.fault == ImapLink::Fault::TooLarge || n.fault == ImapLink::Fault::TooSlow) {
                for (Command& c : inFlight)
                    if (auto it = c.left.find(n.uid); it != c.left.end()) {
                        queue_->failed(it->second, n.error);
                        c.left.erase(it);
                        break;
                    }
                if (Status s = resume(link, inFlight); !s) {
                    ended = s.error();
                    failAll(inFlight, s.error());
                    return;
                }
                continue;
            }
            if (n.fault == ImapLink::Fault::Broken) {
                ended = n.error;
                failAll(inFlight, n.error);
                return;
            }
            const ImapParsedReply& r = *n.reply;
            if (r.fetch && r.fetch->body && r.fetch->uid) {
                for (Command& c : inFlight)
                    if (auto it = c.left.find(*r.fetch->uid); it != c.left.end()) {
                        std::optional<QDateTime> received;
                        if (r.fetch->internalDate)
                            received = parseInternalDate(*r.fetch->internalDate);
                        queue_->deliver(it->second, std::move(*n.reply->fetch->body), std::move(received));
                        c.left.erase(it);
                        break;
                    }
                continue;
            }
            if (r.status && r.status->word == "BYE") {
                ended = link.gone(what, *r.status);
                failAll(inFlight, ended);
                return;
            }
            if (r.status && r.status->tag != "*") {
                auto c = std::find_if(inFlight.begin(), inFlight.end(),
                                      [&](const Command& cmd) { return cmd.tag == r.status->tag; });
                if (c == inFlight.end())
                    continue;
                const Error gone =
                    r.status->word == "OK"
                        ? Error{what, QStringLiteral("no such message"),
                                QStringLiteral("The message is no longer in the Inbox on the mail "
                                               "server %1.")
                                    .arg(access_.url.serverBase())}
                        : refused(access_, what, *r.status);
                for (const auto& [uid, index] : c->left)
                    queue_->failed(index, gone);
                inFlight.erase(c);
            }
        }
    }

    // Written by lane 0 before it publishes the listing, read by the others after.
    qint64 uidValidity_ = 0;
};

} // namespace

std::unique_ptr<IncomingSession> openImap(const ServerAccess& access, KeepGoing keepGoing) {
    return std::make_unique<ImapInbox>(access, std::move(keepGoing));
}

} // namespace pelnar::mail
