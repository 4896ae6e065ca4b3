#include "support/mailboxfiles.h"

#include "platform/mail/messagefields.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>

namespace pelnar::test {

namespace {

QDateTime deliveryTime(const QByteArray& raw) {
    // The first Received header (the newest), else the Date header; headers end at the first blank line.
    const qsizetype end = raw.indexOf("\n\n");
    const QByteArray head = raw.left(end < 0 ? raw.size() : end);
    QList<QByteArray> unfolded;
    for (const QByteArray& line : head.split('\n')) {
        if ((line.startsWith(' ') || line.startsWith('\t')) && !unfolded.isEmpty())
            unfolded.last() += ' ' + line.trimmed();
        else
            unfolded.append(line);
    }
    for (const char* name : {"received:", "date:"}) {
        for (const QByteArray& h : unfolded) {
            if (!h.toLower().startsWith(name))
                continue;
            QByteArray value = h.mid(qsizetype(qstrlen(name)));
            if (qstrcmp(name, "received:") == 0)
                value = value.mid(value.lastIndexOf(';') + 1);
            if (auto when = mail::parseMessageDate(value.trimmed()))
                return *when;
        }
    }
    return {};
}

bool writeFile(const QString& path, const QByteArray& data, const QDateTime& mtime) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    f.close();
    if (!mtime.isValid())
        return true;
    if (!f.open(QIODevice::ReadWrite))
        return false;
    return f.setFileTime(mtime, QFileDevice::FileModificationTime);
}

} // namespace

QList<TestMessage> testMessages() {
    QList<TestMessage> out;
    QDir dir(QStringLiteral(PELNAR_TEST_DATA "/mail"));
    for (const QString& name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        TestMessage m{name, f.readAll(), {}};
        m.received = deliveryTime(m.raw);
        out.append(m);
    }
    return out;
}

bool writeMaildir(const QString& folder, const QList<TestMessage>& messages, const QList<int>& seen) {
    for (const char* sub : {"new", "cur", "tmp"})
        if (!QDir().mkpath(folder + u'/' + QLatin1String(sub)))
            return false;
    const qint64 base = 1765000000;
    for (int i = 0; i < messages.size(); ++i) {
        const QString unique = QStringLiteral("%1.M%2P1.pelnar-test").arg(base + i).arg(i);
        const QString path = seen.contains(i)
                                 ? folder + QStringLiteral("/cur/") + unique + QStringLiteral(":2,S")
                                 : folder + QStringLiteral("/new/") + unique;
        if (!writeFile(path, messages[i].raw, messages[i].received))
            return false;
    }
    return true;
}

bool writeMbox(const QString& path, const QList<TestMessage>& messages) {
    static const QRegularExpression fromLine(QStringLiteral("^>*From "));
    QByteArray out;
    const QLocale c = QLocale::c();
    for (const TestMessage& m : messages) {
        const QDateTime local = m.received.toLocalTime();
        out += "From sender@example.org " +
               c.toString(local, QStringLiteral("ddd MMM d HH:mm:ss yyyy")).toLatin1() + "\n";
        QByteArray body = m.raw;
        body.replace("\r\n", "\n");
        for (const QByteArray& line : body.split('\n')) {
            if (fromLine.match(QString::fromLatin1(line)).hasMatch())
                out += '>';
            out += line + '\n';
        }
        if (!out.endsWith("\n\n"))
            out += '\n';
    }
    return writeFile(path, out, {});
}

} // namespace pelnar::test
