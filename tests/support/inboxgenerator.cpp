#include "support/inboxgenerator.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <random>

namespace pelnar::test {

namespace {

const char* const kWords[] = {"order",    "invoice", "meeting", "report",   "delivery", "account",
                              "update",   "project", "weekly",  "notice",   "offer",    "reply",
                              "question", "summary", "draft",   "schedule", "price",    "customer",
                              "service",  "thanks",  "review",  "status",   "request",  "list"};
const char* const kFirst[] = {"Anna",  "Ben",    "Chloé", "David", "Eva",
                              "Frank", "Gülsüm", "Hiro",  "Inès",  "Jan"};
const char* const kLast[] = {"Smith", "Müller", "García", "Rossi", "Nowak", "Dubois", "Tanaka", "Olsen"};

class Writer {
  public:
    explicit Writer(quint32 seed) : rng_(seed) {}
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <class T, size_t N> const char* of(T (&items)[N]) { return items[pick(int(N))]; }
    QByteArray words(int bytes) {
        QByteArray out;
        out.reserve(bytes + 80);
        int line = 0;
        while (out.size() < bytes) {
            const QByteArray w = of(kWords);
            out += w;
            line += int(w.size()) + 1;
            if (line > 70) {
                out += "\r\n";
                line = 0;
            } else {
                out += ' ';
            }
        }
        return out + "\r\n";
    }
    QByteArray binary(int bytes) {
        QByteArray out(bytes, Qt::Uninitialized);
        for (char& c : out)
            c = char(pick(256));
        return out;
    }

  private:
    std::mt19937 rng_;
};

QByteArray base64Lines(const QByteArray& data) {
    const QByteArray b = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b.size(); i += 76)
        out += b.mid(i, 76) + "\r\n";
    return out;
}

} // namespace

qint64 generateInbox(const QString& maildir, const InboxShape& shape) {
    for (const char* sub : {"new", "cur", "tmp"})
        QDir().mkpath(maildir + u'/' + QLatin1String(sub));
    Writer w(shape.seed);
    const QDateTime start(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    // Attachment messages carry five times the plain ones' size, keeping the average.
    const double share = shape.attachmentPercent / 100.0;
    const int plainBytes = int(shape.averageBytes / (1.0 - share + 5.0 * share));
    qint64 total = 0;
    for (int i = 0; i < shape.messages; ++i) {
        const QDateTime when = start.addSecs(qint64(i) * 97);
        const QByteArray first = w.of(kFirst), last = w.of(kLast);
        const QByteArray address = (first + '.' + last + QByteArray::number(w.pick(500))).toLower() +
                                   "@example" + QByteArray::number(w.pick(50)) + ".com";
        const bool encodedName = w.pick(4) == 0;
        const QByteArray name =
            encodedName ? "=?UTF-8?B?" + (first + ' ' + last).toBase64() + "?=" : first + ' ' + last;
        const QByteArray date = when.toString(Qt::RFC2822Date).toLatin1();
        QByteArray m;
        m += "Received: from mx" + QByteArray::number(w.pick(9)) + ".example.net by mail.example.org; " +
             date + "\r\n";
        m += "From: " + name + " <" + address + ">\r\n";
        m += "To: list@example.org\r\n";
        m += "Subject: " + QByteArray(w.of(kWords)) + ' ' + QByteArray(w.of(kWords)) + " #" +
             QByteArray::number(i) + "\r\n";
        m += "Date: " + date + "\r\n";
        m += "Message-ID: <gen-" + QByteArray::number(i) + "@example.org>\r\nMIME-Version: 1.0\r\n";
        const int size = plainBytes / 2 + w.pick(plainBytes);
        if (w.pick(100) < shape.attachmentPercent) {
            m += "Content-Type: multipart/mixed; boundary=\"b" + QByteArray::number(i) + "\"\r\n\r\n";
            m += "--b" + QByteArray::number(i) + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
                 w.words(size / 2);
            m += "--b" + QByteArray::number(i) +
                 "\r\nContent-Type: application/octet-stream; name=\"data.bin\"\r\nContent-Disposition: "
                 "attachment; "
                 "filename=\"data.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                 base64Lines(w.binary(size * 3));
            m += "--b" + QByteArray::number(i) + "--\r\n";
        } else {
            m += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + w.words(size);
        }
        QFile f(
            QStringLiteral("%1/new/%2.M%3P1.pelnar-bench").arg(maildir).arg(when.toSecsSinceEpoch()).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(m) != m.size())
            return -1;
        f.close();
        if (f.open(QIODevice::ReadWrite))
            f.setFileTime(when, QFileDevice::FileModificationTime);
        total += m.size();
    }
    return total;
}

} // namespace pelnar::test
