#include "platform/mail/Pop3ReplyFramer.h"
#include "platform/mail/StreamConnection.h"
#include "platform/mail/StreamInbox.h"
#include "platform/mail/curlinbox.h"

#include <QElapsedTimer>
#include <QHash>
#include <deque>

namespace pelnar::mail {

namespace {

// Messages asked for at once when the server pipelines (CAPA PIPELINING);
// one at a time otherwise.
constexpr int kPipelined = 32;
constexpr qint64 kRunBytes = 4 * 1024 * 1024;
constexpr int kWaitMs = 50;
// "TOP n <lines>" with more lines than any message has gives the whole message
// (RFC 1939 section 7) without the \Seen flag that RETR makes servers set.
constexpr const char* kAllLines = " 1000000000";

// One POP3 connection after libcurl's sign-on: commands and a strict reading of
// the replies, every wait bounded.
class Pop3Link {
  public:
    Pop3Link(const ServerAccess& access, const QByteArray& ca, const std::atomic<bool>& stop)
        : access_(access), conn_(access, ca, stop) {}

    [[nodiscard]] Status open() {
        framer_ = Pop3ReplyFramer();
        return conn_.open(QStringLiteral("sign on"));
    }
    void abandon() { conn_.abandon(); }
    [[nodiscard]] Status send(const QByteArray& command, const QString& what) {
        return conn_.send(command + "\r\n", what);
    }

    using Fault = LinkFault;
    struct Reply {
        Fault fault = Fault::None;
        Error error;
        bool ok = false;    // +OK
        QByteArray text;    // the status line
        QByteArray content; // the multi-line part, when asked for and ok
    };
    static Reply faulted(Fault fault, Error error) {
        Reply r;
        r.fault = fault;
        r.error = std::move(error);
        return r;
    }
    // The next reply; multiLine: an +OK is followed by lines up to ".", at most
    // limit bytes; timed: the reply carries one message (its total time counts).
    Reply next(bool multiLine, qint64 limit, bool timed) {
        QElapsedTimer clock;
        clock.start();
        Reply r;
        bool haveStatus = false;
        for (;;) {
            Pop3ReplyFramer::Step step;
            if (!haveStatus) {
                step = framer_.line(r.text);
                if (step == Pop3ReplyFramer::Step::Done) {
                    haveStatus = true;
                    r.ok = r.text.startsWith("+OK");
                    if (!r.ok || !multiLine)
                        return r;
                    continue;
                }
            } else {
                step = framer_.body(r.content, limit);
                if (step == Pop3ReplyFramer::Step::Done)
                    return r;
            }
            if (step == Pop3ReplyFramer::Step::Error) {
                conn_.abandon();
                if (framer_.overLimit())
                    return faulted(Fault::TooLarge, tooLarge(access_, limit + 1));
                return broken(QString::fromLatin1(framer_.error()));
            }
            if (timed && clock.elapsed() > qint64(access_.maxMessageSeconds) * 1000) {
                conn_.abandon();
                return faulted(Fault::TooSlow, tooSlow(access_));
            }
            Result<qsizetype> got =
                conn_.receiveUnlessSilent(framer_.space(), kWaitMs, QStringLiteral("fetch messages"));
            if (!got)
                return faulted(faultOf(got.error()), got.error());
            framer_.received(*got);
        }
    }
    // One command and its reply; the error names the server's refusal.
    Reply command(const QByteArray& command, bool multiLine, qint64 limit, const QString& what) {
        if (Status s = send(command, what); !s)
            return faulted(Fault::Broken, s.error());
        Reply r = next(multiLine, limit, false);
        if (r.fault == Fault::None && !r.ok)
            r.error = refused(what, r.text);
        return r;
    }
    Error refused(const QString& what, const QByteArray& text) const {
        return refusedBy(access_, what, QString::fromUtf8(text.mid(4)).trimmed());
    }

  private:
    Reply broken(const QString& detail) {
        return faulted(Fault::Broken, conn_.broken(QStringLiteral("fetch messages"), detail));
    }
    const ServerAccess& access_;
    StreamConnection conn_;
    Pop3ReplyFramer framer_;
};

// "n word" lines of a LIST or UIDL reply.
QList<std::pair<qint64, QByteArray>> numberedLines(const QByteArray& content) {
    QList<std::pair<qint64, QByteArray>> out;
    for (const QByteArray& line : content.split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        bool ok = false;
        const qint64 n = words.value(0).toLongLong(&ok);
        if (ok && n > 0 && words.size() == 2 && !words[1].isEmpty())
            out.append({n, words[1]});
    }
    return out;
}

// Listings are text of a few dozen bytes a message: a bound far above any Inbox.
constexpr qint64 kListingLimit = qint64(1) << 30;

class Pop3Inbox final : public StreamInbox {
  public:
    Pop3Inbox(const ServerAccess& access, KeepGoing keepGoing)
        : StreamInbox(access, std::move(keepGoing), 1) {}
    ~Pop3Inbox() override { close(); }

  private:
    // The messages by number, with their sizes (LIST) and keys (UIDL, when the
    // server has it); whether the server pipelines.
    [[nodiscard]] Result<std::vector<Listed>> listInbox(Pop3Link& link) {
        Pop3Link::Reply capa =
            link.command("CAPA", true, kListingLimit, QStringLiteral("list the capabilities"));
        if (capa.fault != Pop3Link::Fault::None)
            return tl::unexpected(capa.error);
        pipelining_ = false;
        if (capa.ok)
            for (const QByteArray& line : capa.content.split('\n'))
                pipelining_ = pipelining_ || line.trimmed().toUpper() == "PIPELINING";
        Pop3Link::Reply list = link.command("LIST", true, kListingLimit, QStringLiteral("list the Inbox"));
        if (list.fault != Pop3Link::Fault::None || !list.ok)
            return tl::unexpected(list.error);
        Pop3Link::Reply uidl = link.command("UIDL", true, kListingLimit, QStringLiteral("list the Inbox"));
        if (uidl.fault != Pop3Link::Fault::None)
            return tl::unexpected(uidl.error);
        QHash<qint64, QString> keys;
        if (uidl.ok)
            for (const auto& [n, id] : numberedLines(uidl.content))
                keys.insert(n, QString::fromLatin1(id));
        std::vector<Listed> listed;
        for (const auto& [n, size] : numberedLines(list.content))
            listed.push_back(Listed{n, size.toLongLong(), keys.value(n)});
        return listed;
    }

    void runLane(int) override {
        Pop3Link link(access_, ca_, queue_->stopFlag());
        if (Status s = link.open(); !s) {
            published(tl::unexpected(s.error()));
            queue_->laneEnded(s.error());
            return;
        }
        Result<std::vector<Listed>> listed = listInbox(link);
        Error ended = listed ? stoppedError() : listed.error();
        const bool ok = bool(listed);
        published(std::move(listed));
        if (ok)
            fetchLoop(link, ended);
        queue_->laneEnded(ended);
    }

    void failAll(std::deque<qint64>& inFlight, const Error& e) {
        for (qint64 index : inFlight)
            queue_->failed(index, e);
        inFlight.clear();
    }

    [[nodiscard]] Status ask(Pop3Link& link, std::deque<qint64>& inFlight, qint64 index) {
        if (Status s = link.send("TOP " + QByteArray::number(ids_[size_t(index)]) + kAllLines,
                                 QStringLiteral("fetch messages"));
            !s)
            return s;
        inFlight.push_back(index);
        return {};
    }

    void fetchLoop(Pop3Link& link, Error& ended) {
        const size_t depth = pipelining_ ? kPipelined : 1;
        std::deque<qint64> inFlight; // asked for, in order
        std::deque<qint64> waiting;  // given to this lane, not yet asked for
        for (;;) {
            if (waiting.empty() && inFlight.size() < depth) {
                const auto run = inFlight.empty() ? queue_->nextRun(int(depth), kRunBytes)
                                                  : queue_->nextRunNow(int(depth), kRunBytes);
                if (run)
                    for (qint64 i = run->first; i <= run->second; ++i) {
                        // A size announced over the limit is refused before anything is read.
                        if (sizes_[size_t(i)] > access_.maxMessageBytes)
                            queue_->failed(i, tooLarge(access_, sizes_[size_t(i)]));
                        else
                            waiting.push_back(i);
                    }
            }
            while (!waiting.empty() && inFlight.size() < depth) {
                if (Status s = ask(link, inFlight, waiting.front()); !s) {
                    ended = s.error();
                    failAll(inFlight, ended);
                    failAll(waiting, ended);
                    return;
                }
                waiting.pop_front();
            }
            if (inFlight.empty()) {
                if (queue_->stopFlag())
                    return;
                continue;
            }
            Pop3Link::Reply r = link.next(true, access_.maxMessageBytes, true);
            switch (r.fault) {
            case Pop3Link::Fault::Stop:
                return;
            case Pop3Link::Fault::TooLarge:
            case Pop3Link::Fault::TooSlow: {
                // The connection cannot go on after a reply cut short: a new one
                // asks again for the rest.
                queue_->failed(inFlight.front(), r.fault == Pop3Link::Fault::TooLarge
                                                     ? tooLarge(access_, sizes_[size_t(inFlight.front())])
                                                     : r.error);
                inFlight.pop_front();
                while (!inFlight.empty()) {
                    waiting.push_front(inFlight.back());
                    inFlight.pop_back();
                }
                if (Status s = link.open(); !s) {
                    ended = s.error();
                    failAll(waiting, ended);
                    return;
                }
                continue;
            }
            case Pop3Link::Fault::Broken:
                ended = r.error;
                failAll(inFlight, ended);
                failAll(waiting, ended);
                return;
            case Pop3Link::Fault::None:
                break;
            }
            const qint64 index = inFlight.front();
            inFlight.pop_front();
            if (r.ok)
                queue_->deliver(index, std::move(r.content), std::nullopt);
            else
                queue_->failed(index, link.refused(QStringLiteral("fetch messages"), r.text));
        }
    }

    bool pipelining_ = false;
};

} // namespace

std::unique_ptr<IncomingSession> openPop3(const ServerAccess& access, KeepGoing keepGoing) {
    return std::make_unique<Pop3Inbox>(access, std::move(keepGoing));
}

} // namespace pelnar::mail
