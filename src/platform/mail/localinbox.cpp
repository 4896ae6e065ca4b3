#include "platform/mail/localinbox.h"

#include "platform/mail/messagefields.h"
#include "platform/regularfile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>

namespace pelnar::mail {

namespace {

Error localError(const QString& what, const QString& path, const QString& detail) {
    return Error{what, detail, QStringLiteral("The mailbox %1 could not be read: %2").arg(path, detail)};
}

// The listed indexes' entries of a list, in order.
template <typename List> List keptOf(const List& listed, const std::vector<qint64>& indexes) {
    List kept;
    kept.reserve(qsizetype(indexes.size()));
    for (qint64 i : indexes)
        if (i >= 0 && i < listed.size())
            kept.append(listed[i]);
    return kept;
}

class MaildirInbox final : public IncomingSession {
  public:
    explicit MaildirInbox(QString path) : path_(std::move(path)) {}

    [[nodiscard]] Status list() override {
        files_.clear();
        keys_.clear();
        if (!QFileInfo(path_ + QStringLiteral("/cur")).isDir() &&
            !QFileInfo(path_ + QStringLiteral("/new")).isDir())
            return tl::unexpected(
                localError(QStringLiteral("fetch"), path_, QStringLiteral("not a Maildir folder")));
        struct Entry {
            qint64 stamp;
            QString name, path;
        };
        QList<Entry> entries;
        for (const char* sub : {"new", "cur"}) {
            QDir dir(path_ + u'/' + QLatin1String(sub));
            for (const QString& name : dir.entryList(QDir::Files | QDir::NoDotAndDotDot)) {
                bool ok = false;
                const qint64 stamp = name.section(u'.', 0, 0).toLongLong(&ok);
                entries.append(Entry{ok ? stamp : 0, name, dir.filePath(name)});
            }
        }
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.stamp != b.stamp ? a.stamp < b.stamp : a.name < b.name;
        });
        for (const Entry& e : entries) {
            files_.append(e.path);
            // Delivery gives the file its unique name; readers only add ":2,<flags>" (or "!2," where ":" is
            // not allowed).
            keys_.append(uniqueName(e.name));
        }
        root_ = QFileInfo(path_).canonicalFilePath() + u'/';
        return {};
    }
    qint64 count() const override { return files_.size(); }
    QString key(qint64 index) const override { return keys_.value(index); }
    void keep(std::vector<qint64> indexes) override {
        files_ = keptOf(files_, indexes);
        keys_ = keptOf(keys_, indexes);
    }

    [[nodiscard]] Result<MessageFields> message(qint64 index) override {
        if (index < 0 || index >= files_.size())
            return fail(QStringLiteral("select message"), QStringLiteral("no message %1").arg(index));
        QString path = files_[index];
        // Another program may have moved it from new/ to cur/ meanwhile, adding flags to its name.
        if (!QFileInfo::exists(path))
            path = movedTo(path);
        // A link may point anywhere: only what lies inside the Maildir is read.
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(root_))
            return unreadable(files_[index], QStringLiteral("it is gone or lies outside the Maildir"));
        QFile f;
        if (Status opened = platform::openRegularFile(f, real); !opened)
            return unreadable(files_[index], opened.error().detail);
        const QDateTime received = QFileInfo(real).lastModified();
        return readMessageFields(f.readAll(), received);
    }
    void close() override {
        files_.clear();
        keys_.clear();
    }

  private:
    [[nodiscard]] static Result<MessageFields> unreadable(const QString& file, const QString& why) {
        return fail(kUnreadableMessage, why,
                    QStringLiteral("The message %1 could not be read: %2.").arg(file, why));
    }

    // The file of the same unique name (the part before ":") in new/ or cur/, or path itself.
    QString movedTo(const QString& path) const {
        const QString unique = QFileInfo(path).fileName().section(u':', 0, 0);
        for (const char* sub : {"cur", "new"}) {
            const QDir dir(path_ + u'/' + QLatin1String(sub));
            const QStringList found =
                dir.entryList({unique, unique + QStringLiteral(":*")}, QDir::Files | QDir::NoDotAndDotDot);
            if (!found.isEmpty())
                return dir.filePath(found.first());
        }
        return path;
    }

    static QString uniqueName(const QString& name) {
        for (const QString& info : {QStringLiteral(":2,"), QStringLiteral("!2,")})
            if (const qsizetype at = name.lastIndexOf(info); at > 0)
                return name.left(at);
        return name;
    }
    QString path_;
    QString root_; // the Maildir's real path with a closing "/"
    QStringList files_;
    QStringList keys_;
};

// "From sender Wed Jul 15 10:00:00 2026" (asctime, local time; a zone may follow).
std::optional<QDateTime> fromLineDate(const QByteArray& line) {
    static const QRegularExpression re(
        QStringLiteral("([A-Za-z]{3}) +(\\d{1,2}) +(\\d{1,2}):(\\d{2})(?::(\\d{2}))?(?: "
                       "+([+-]\\d{4}|[A-Z]{2,5}))? +(\\d{4})"));
    const auto m = re.match(QString::fromLatin1(line));
    if (!m.hasMatch())
        return std::nullopt;
    const int month = monthOfAbbreviation(m.captured(1));
    const QDate date(m.captured(7).toInt(), month, m.captured(2).toInt());
    const QTime time(m.captured(3).toInt(), m.captured(4).toInt(), m.captured(5).toInt());
    if (month == 0 || !date.isValid() || !time.isValid())
        return std::nullopt;
    const QString zone = m.captured(6);
    if (zone.startsWith(u'+') || zone.startsWith(u'-')) {
        int offset = zone.mid(1, 2).toInt() * 3600 + zone.mid(3, 2).toInt() * 60;
        return QDateTime(date, time, Qt::OffsetFromUTC, zone.startsWith(u'-') ? -offset : offset);
    }
    return QDateTime(date, time);
}

// "From " sender date: a sender without blanks, then the asctime date.
bool isSeparator(const QByteArray& line) {
    const qsizetype senderEnd = line.indexOf(' ', 5);
    return senderEnd > 5 && fromLineDate(line.mid(senderEnd)).has_value();
}

// The key of an mbox message, gathered while list() reads its lines: a digest
// of its "From " line, Message-ID and Date headers (unfolded) and size, so it
// stays the same as long as the message does, wherever it sits in the file.
class MboxKey {
  public:
    void start(const QByteArray& fromLine) {
        fromLine_ = fromLine.trimmed();
        messageId_.clear();
        date_.clear();
        inHeader_ = true;
        current_ = nullptr;
    }
    void line(const QByteArray& line, bool blank) {
        if (!inHeader_)
            return;
        if (blank) {
            inHeader_ = false;
            return;
        }
        if ((line.startsWith(' ') || line.startsWith('\t')) && current_) {
            *current_ += ' ' + line.trimmed();
            return;
        }
        const QByteArray lower = line.left(12).toLower();
        current_ = lower.startsWith("message-id:") ? &messageId_
                   : lower.startsWith("date:")     ? &date_
                                                   : nullptr;
        if (current_ && current_->isEmpty())
            *current_ = line.mid(line.indexOf(':') + 1).trimmed();
        else
            current_ = nullptr;
    }
    QString finish(qint64 size) const {
        QCryptographicHash hash(QCryptographicHash::Sha1);
        for (const QByteArray& part : {fromLine_, messageId_, date_, QByteArray::number(size)}) {
            hash.addData(part);
            hash.addData(QByteArrayView("\n"));
        }
        return QString::fromLatin1(hash.result().toHex());
    }

  private:
    QByteArray fromLine_, messageId_, date_;
    QByteArray* current_ = nullptr;
    bool inHeader_ = false;
};

class MboxInbox final : public IncomingSession {
  public:
    explicit MboxInbox(QString path) : path_(std::move(path)) {}

    [[nodiscard]] Status list() override {
        starts_.clear();
        ends_.clear();
        keys_.clear();
        file_.close();
        if (Status opened = platform::openRegularFile(file_, path_); !opened)
            return tl::unexpected(localError(QStringLiteral("fetch"), path_, opened.error().detail));
        bool previousBlank = true;
        MboxKey key;
        while (!file_.atEnd()) {
            const qint64 at = file_.pos();
            const QByteArray line = file_.readLine();
            const bool blank = line == "\n" || line == "\r\n";
            // The file's first line starts a message as it is; any later one
            // only as a whole separator, so a body line "From here on ..."
            // after a blank line stays in its message.
            if (previousBlank && line.startsWith("From ") && (at == 0 || isSeparator(line))) {
                if (!starts_.isEmpty()) {
                    ends_.append(at);
                    keys_.append(key.finish(at - starts_.last()));
                }
                starts_.append(at);
                key.start(line);
            } else {
                key.line(line, blank);
            }
            previousBlank = blank;
        }
        if (!starts_.isEmpty()) {
            ends_.append(file_.pos());
            keys_.append(key.finish(file_.pos() - starts_.last()));
        }
        // Two copies of one message get the same digest: the later ones are told
        // apart by their place among the copies.
        QHash<QString, int> seen;
        for (QString& k : keys_)
            if (const int n = seen[k]++; n > 0)
                k += u'#' + QString::number(n);
        return {};
    }
    qint64 count() const override { return starts_.size(); }
    QString key(qint64 index) const override { return keys_.value(index); }
    void keep(std::vector<qint64> indexes) override {
        starts_ = keptOf(starts_, indexes);
        ends_ = keptOf(ends_, indexes);
        keys_ = keptOf(keys_, indexes);
    }

    [[nodiscard]] Result<MessageFields> message(qint64 index) override {
        if (index < 0 || index >= starts_.size())
            return fail(QStringLiteral("select message"), QStringLiteral("no message %1").arg(index));
        const qint64 end = ends_[index];
        if (!file_.seek(starts_[index]))
            return tl::unexpected(localError(QStringLiteral("fetch"), path_, file_.errorString()));
        const QByteArray fromLine = file_.readLine();
        QByteArray raw;
        while (file_.pos() < end && !file_.atEnd())
            raw += unquoteFromLine(file_.readLine());
        // The blank line before the next "From " belongs to the separator.
        if (raw.endsWith("\r\n\r\n"))
            raw.chop(2);
        else if (raw.endsWith("\n\n"))
            raw.chop(1);
        return readMessageFields(raw, fromLineDate(fromLine));
    }
    void close() override { file_.close(); }

  private:
    QString path_;
    QFile file_;
    QList<qint64> starts_, ends_; // of each message: its "From " line, the next one's (or the file's end)
    QStringList keys_;
};

} // namespace

QByteArray unquoteFromLine(const QByteArray& line) {
    qsizetype i = 0;
    while (i < line.size() && line[i] == '>')
        ++i;
    if (i > 0 && line.mid(i).startsWith("From "))
        return line.mid(1);
    return line;
}

std::unique_ptr<IncomingSession> openMaildir(const QString& path) {
    return std::make_unique<MaildirInbox>(path);
}
std::unique_ptr<IncomingSession> openMbox(const QString& path) {
    return std::make_unique<MboxInbox>(path);
}

} // namespace pelnar::mail
