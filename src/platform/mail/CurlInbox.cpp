#include "platform/mail/CurlInbox.h"

#include "platform/mail/Curl.h"
#include "platform/mail/MessageFields.h"
#include "platform/mail/Prefetcher.h"

#include <QHash>
#include <algorithm>
#include <iterator>
#include <QRegularExpression>
#include <QSet>

namespace pelnar::mail {

namespace {

// Parallel connections for the messages. Servers allow about ten per user and
// address (Dovecot's default); the control connection makes one more.
constexpr int kConnections = 4;
// Messages fetched (and parsed) ahead of the one the caller reads: enough that
// the connections go on while the caller commits and shows a group of rows,
// a few megabytes of messages at most.
constexpr int kWindow = 256;
// UID FETCH (INTERNALDATE) replies are read as plain lines: keep each short (RFC 3501 §6.4.8).
constexpr int kDateChunk = 50;
// UIDs per UID STORE command, to keep the command line short (RFC 7162 §4 suggests 8 KB).
constexpr int kStoreChunk = 500;

QList<qint64> numbersAfter(const QByteArray& reply, const QByteArray& keyword) {
    QList<qint64> out;
    for (const QByteArray& line : reply.split('\n')) {
        const QByteArray l = line.trimmed();
        if (!l.startsWith("* " + keyword))
            continue;
        for (const QByteArray& word : l.mid(2 + keyword.size()).split(' ')) {
            bool ok = false;
            const qint64 n = word.toLongLong(&ok);
            if (ok)
                out.append(n);
        }
    }
    return out;
}

// "1,2,3,7,9,10" as "1:3,7,9:10".
QByteArray uidSet(const QList<qint64>& uids) {
    QByteArray out;
    for (qsizetype i = 0; i < uids.size();) {
        qsizetype j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[i]);
        if (j > i)
            out += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return out;
}

// The listed indexes' entries of a list, in order.
template <typename List>
List keptOf(const List& listed, const std::vector<qint64>& indexes) {
    List kept;
    kept.reserve(qsizetype(indexes.size()));
    for (qint64 i : indexes)
        if (i >= 0 && i < listed.size())
            kept.append(listed[i]);
    return kept;
}

size_t collectReplies(char* data, size_t size, size_t n, void* user) {
    static_cast<QByteArray*>(user)->append(data, qsizetype(size * n));
    return size * n;
}

// The number of "[UIDVALIDITY n]" (SELECT) or "(UIDVALIDITY n)" (STATUS); empty when absent.
QByteArray uidValidity(const QByteArray& replies) {
    static const QRegularExpression re(QStringLiteral("UIDVALIDITY (\\d+)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(replies));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

class CurlSession : public IncomingSession {
public:
    // Messages come from a prefetcher started at the first message asked for,
    // so that keep() can narrow the set before anything is fetched.
    Result<MessageFields> message(qint64 index) override {
        if (index < 0 || index >= count())
            return fail(QStringLiteral("select message"), QStringLiteral("no message %1").arg(index));
        if (!prefetch_ && !startError_)
            startFetch();
        if (startError_)
            return tl::unexpected(*startError_);
        if (!prefetch_)
            return fail(QStringLiteral("select message"), QStringLiteral("no message %1").arg(index));
        return prefetch_->take(index);
    }
    QString key(qint64 index) const override { return keys_.value(index); }
    void keep(std::vector<qint64> indexes) override {
        stopPrefetch();
        keys_ = keptOf(keys_, indexes);
        keepListed(indexes);
    }

protected:
    explicit CurlSession(const ServerAccess& access) : access_(access) {}

    Status prepareControl() {
        // A second list() must not change what a running prefetch reads.
        stopPrefetch();
        startError_.reset();
        Result<QByteArray> ca = curl::caBundle(access_.caFile);
        if (!ca)
            return tl::unexpected(ca.error());
        ca_ = *ca;
        curl::setUp(control_, access_, ca_);
        return {};
    }
    Error error(CURLcode code, const char* text, const QString& what) const {
        return curl::toError(code, text, access_, what);
    }
    void startPrefetch(qint64 count, std::function<void(CURL*, qint64)> prepare,
                       std::function<MessageFields(qint64, const QByteArray&)> parse) {
        prefetch_ = std::make_unique<Prefetcher>(
            access_, ca_, count, kConnections, kWindow,
            Prefetcher::Hooks{std::move(prepare), std::move(parse), [this](CURLcode code, const char* text) {
                                  return error(code, text, QStringLiteral("fetch message"));
                              }});
    }

    void stopPrefetch() {
        if (prefetch_)
            prefetch_->stop();
        prefetch_.reset();
    }
    // Starts the prefetch of the listed (or kept) set.
    virtual void startFetch() = 0;
    // Narrows the listed set to these indexes; keys_ is narrowed already.
    virtual void keepListed(const std::vector<qint64>& indexes) = 0;

    QStringList keys_; // of the listed (then kept) messages
    std::optional<Error> startError_; // the fetch could not start: every message fails with it
    ServerAccess access_;
    QByteArray ca_;
    curl::Transfer control_;
    std::unique_ptr<Prefetcher> prefetch_;
};

class ImapSession final : public CurlSession {
public:
    explicit ImapSession(const ServerAccess& access)
        : CurlSession(access), inbox_(curl::baseUrl(access) + QStringLiteral("/INBOX")) {}
    ~ImapSession() override { close(); }

    Status list() override {
        if (Status s = prepareControl(); !s)
            return s;
        // The search replies are single lines that grow with the Inbox: libcurl cuts
        // lines longer than its buffer, so give the control handle the largest one.
        curl_easy_setopt(control_.handle.get(), CURLOPT_BUFFERSIZE, long(CURL_MAX_READ_SIZE));
        // libcurl hands every server reply line to the header callback: the
        // SELECT before the search answers UIDVALIDITY (RFC 3501 §2.3.1.1).
        QByteArray replies;
        curl_easy_setopt(control_.handle.get(), CURLOPT_HEADERFUNCTION, collectReplies);
        curl_easy_setopt(control_.handle.get(), CURLOPT_HEADERDATA, &replies);
        Result<QByteArray> all = command("UID SEARCH ALL", QStringLiteral("list the Inbox"));
        curl_easy_setopt(control_.handle.get(), CURLOPT_HEADERFUNCTION, nullptr);
        curl_easy_setopt(control_.handle.get(), CURLOPT_HEADERDATA, nullptr);
        if (!all)
            return tl::unexpected(all.error());
        uids_ = numbersAfter(*all, "SEARCH");
        std::sort(uids_.begin(), uids_.end());
        QByteArray validity = uidValidity(replies);
        if (validity.isEmpty()) {
            // The connection had the Inbox selected already: ask for it.
            Result<QByteArray> status = command("STATUS INBOX (UIDVALIDITY)", QStringLiteral("list the Inbox"));
            if (!status)
                return tl::unexpected(status.error());
            validity = uidValidity(*status);
        }
        keys_.clear();
        keys_.reserve(uids_.size());
        for (qint64 uid : uids_)
            keys_.append(QString::fromLatin1(validity) + u':' + QString::number(uid));
        // Fetching a message by its URL (BODY[]) sets \Seen: note which were unseen to
        // clear the flag again at the end. Setting it on all the fetched ones first, in
        // one command (startFetch), spares the server one flag update per message during
        // the fetch (each costs it an index write, serialised over the parallel connections).
        Result<QByteArray> unseen = command("UID SEARCH UNSEEN", QStringLiteral("list the unseen messages"));
        if (!unseen)
            return tl::unexpected(unseen.error());
        unseen_ = numbersAfter(*unseen, "SEARCH");
        std::sort(unseen_.begin(), unseen_.end());
        return {};
    }

    qint64 count() const override { return uids_.size(); }

    void close() override {
        stopPrefetch();
        // A second try runs on a new connection when the first one had died.
        if (control_.handle && !unseen_.isEmpty() && !storeSeen(unseen_, '-'))
            storeSeen(unseen_, '-');
        unseen_.clear();
        uids_.clear();
        control_.handle.reset(); // logs out
    }

private:
    void keepListed(const std::vector<qint64>& indexes) override { uids_ = keptOf(uids_, indexes); }

    void startFetch() override {
        // Only the messages fetched change their flag: the others stay as they are.
        QList<qint64> fetchedUnseen;
        std::set_intersection(unseen_.begin(), unseen_.end(), uids_.begin(), uids_.end(),
                              std::back_inserter(fetchedUnseen));
        unseen_ = fetchedUnseen;
        if (Status s = storeSeen(unseen_, '+'); !s) {
            storeSeen(unseen_, '-');
            unseen_.clear();
            startError_ = s.error();
            return;
        }
        dates_.assign(size_t(uids_.size()), std::nullopt);
        datesKnown_.assign(size_t((uids_.size() + kDateChunk - 1) / kDateChunk), false);
        if (!uids_.isEmpty())
            startPrefetch(
                uids_.size(),
                [this](CURL* h, qint64 i) {
                    fetchDates(i);
                    const QString url = inbox_ + QStringLiteral("/;UID=%1").arg(uids_[i]);
                    curl_easy_setopt(h, CURLOPT_URL, url.toUtf8().constData());
                },
                // Runs on a parse thread. dates_[i] is written only by fetchDates(), in
                // prepare (one call at a time) for the first message of its chunk that a
                // lane starts, so before message i's transfer starts; the prefetcher hands
                // the bytes to a parse thread under its mutex after the transfer, which
                // orders that write before this read.
                // dates_ keeps its size until stopPrefetch() has joined the threads.
                [this](qint64 i, const QByteArray& raw) { return readMessageFields(raw, dates_[size_t(i)]); });
    }

    Result<QByteArray> command(const char* request, const QString& what) {
        CURL* h = control_.handle.get();
        curl_easy_setopt(h, CURLOPT_URL, inbox_.toUtf8().constData());
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request);
        Status s = curl::perform(control_, access_, what);
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
        if (!s)
            return tl::unexpected(s.error());
        return control_.body;
    }

    // The received times of the chunk that holds message i (from prepare, one lane at a time).
    void fetchDates(qint64 i) {
        const size_t chunk = size_t(i / kDateChunk);
        if (datesKnown_[chunk])
            return;
        datesKnown_[chunk] = true;
        const qsizetype first = qsizetype(chunk) * kDateChunk;
        const qsizetype last = std::min<qsizetype>(first + kDateChunk, uids_.size()) - 1;
        const QByteArray request =
            "UID FETCH " + QByteArray::number(uids_[first]) + ':' + QByteArray::number(uids_[last]) + " (INTERNALDATE)";
        Result<QByteArray> reply = command(request.constData(), QStringLiteral("read the received times"));
        if (!reply)
            return; // the messages then fall back to their Received headers
        static const QRegularExpression uidRe(QStringLiteral("UID (\\d+)"));
        static const QRegularExpression dateRe(QStringLiteral("INTERNALDATE \"([^\"]+)\""));
        for (const QByteArray& line : reply->split('\n')) {
            const QString l = QString::fromLatin1(line);
            const auto u = uidRe.match(l);
            const auto d = dateRe.match(l);
            if (!u.hasMatch() || !d.hasMatch())
                continue;
            const auto at = std::lower_bound(uids_.begin() + first, uids_.begin() + last + 1, u.captured(1).toLongLong());
            if (at != uids_.begin() + last + 1 && *at == u.captured(1).toLongLong())
                dates_[size_t(at - uids_.begin())] = parseInternalDate(d.captured(1).toLatin1());
        }
    }

    // Sets ('+') or clears ('-') \Seen on the messages, a bounded number per command.
    Status storeSeen(const QList<qint64>& uids, char sign) {
        for (qsizetype at = 0; at < uids.size(); at += kStoreChunk) {
            const QByteArray request =
                "UID STORE " + uidSet(uids.mid(at, kStoreChunk)) + ' ' + sign + "FLAGS.SILENT (\\Seen)";
            Result<QByteArray> reply = command(request.constData(), QStringLiteral("keep the unseen flags"));
            if (!reply)
                return tl::unexpected(reply.error());
        }
        return {};
    }

    QString inbox_;
    QList<qint64> uids_;
    QList<qint64> unseen_;
    std::vector<std::optional<QDateTime>> dates_;
    std::vector<bool> datesKnown_;
};

class Pop3Session final : public CurlSession {
public:
    explicit Pop3Session(const ServerAccess& access) : CurlSession(access) {}
    ~Pop3Session() override { close(); }

    Status list() override {
        if (Status s = prepareControl(); !s)
            return s;
        // The URL without a message number lists the mailbox (LIST); libcurl reads its
        // multi-line reply as content, so its length does not matter. No DELE is ever sent.
        curl_easy_setopt(control_.handle.get(), CURLOPT_URL, (curl::baseUrl(access_) + u'/').toUtf8().constData());
        if (Status s = curl::perform(control_, access_, QStringLiteral("list the Inbox")); !s)
            return s;
        numbers_.clear();
        for (const QByteArray& line : control_.body.split('\n')) {
            bool ok = false;
            const qint64 n = line.trimmed().split(' ').value(0).toLongLong(&ok);
            if (ok)
                numbers_.append(n);
        }
        // UIDL (RFC 1939 §7) names each message for good; its reply is multi-line like LIST's.
        curl_easy_setopt(control_.handle.get(), CURLOPT_CUSTOMREQUEST, "UIDL");
        Status listed = curl::perform(control_, access_, QStringLiteral("list the Inbox"));
        curl_easy_setopt(control_.handle.get(), CURLOPT_CUSTOMREQUEST, nullptr);
        if (!listed)
            return listed;
        QHash<qint64, QString> uidl;
        for (const QByteArray& line : control_.body.split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            bool ok = false;
            const qint64 n = words.value(0).toLongLong(&ok);
            if (ok && words.size() >= 2)
                uidl.insert(n, QString::fromLatin1(words[1]));
        }
        keys_.clear();
        keys_.reserve(numbers_.size());
        for (qint64 n : numbers_)
            keys_.append(uidl.value(n));
        return {};
    }
    qint64 count() const override { return numbers_.size(); }
    void close() override {
        stopPrefetch();
        numbers_.clear();
        control_.handle.reset(); // QUIT
    }

private:
    void keepListed(const std::vector<qint64>& indexes) override { numbers_ = keptOf(numbers_, indexes); }

    void startFetch() override {
        if (!numbers_.isEmpty())
            startPrefetch(
                numbers_.size(),
                [this](CURL* h, qint64 i) {
                    // TOP with more lines than any message has gives the whole message
                    // (RFC 1939 section 7) without the \Seen flag that RETR makes servers set.
                    // libcurl reads TOP's reply like RETR's: up to the lone dot, unstuffed.
                    const QByteArray top = "TOP " + QByteArray::number(numbers_[i]) + " 1000000000";
                    curl_easy_setopt(h, CURLOPT_URL, (curl::baseUrl(access_) + u'/').toUtf8().constData());
                    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, top.constData());
                },
                [](qint64, const QByteArray& raw) { return readMessageFields(raw, std::nullopt); });
    }

    QList<qint64> numbers_;
};

} // namespace

std::unique_ptr<IncomingSession> openImap(const ServerAccess& access) { return std::make_unique<ImapSession>(access); }
std::unique_ptr<IncomingSession> openPop3(const ServerAccess& access) { return std::make_unique<Pop3Session>(access); }

} // namespace pelnar::mail
