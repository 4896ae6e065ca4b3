// The CPU one fetched message costs the parse threads: the fields of every
// message of a generated Inbox (as bench_mail_fetch makes it) read from bytes
// already in memory, on one thread, so nothing but the reading is timed.
//   bench_parse [messages] [rounds]      # default 2000 messages, 5 rounds
// Under valgrind --tool=callgrind with a few hundred messages it shows where
// the time of one message goes.
#include "platform/mail/MailSystem.h"
#include "platform/mail/messagefields.h"
#include "support/inboxgenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

using namespace pelnar;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int messages = std::max(1, app.arguments().value(1, QStringLiteral("2000")).toInt());
    const int rounds = std::max(1, app.arguments().value(2, QStringLiteral("5")).toInt());
    QTemporaryDir dir;
    test::InboxShape shape;
    shape.messages = messages;
    const qint64 bytes = test::generateInbox(dir.path(), shape);
    std::vector<QByteArray> raw;
    for (const QFileInfo& f :
         QDir(dir.path() + QStringLiteral("/new")).entryInfoList(QDir::Files, QDir::Name)) {
        QFile file(f.filePath());
        if (file.open(QIODevice::ReadOnly))
            raw.push_back(file.readAll());
    }
    std::printf("%zu messages, %.1f MB\n", raw.size(), double(bytes) / 1e6);
    const std::optional<QDateTime> received = QDateTime::currentDateTime();
    std::vector<double> perMessage;
    qint64 noteChars = 0;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        const double cpu = cpuSeconds();
        noteChars = 0;
        for (const QByteArray& m : raw)
            noteChars += mail::readMessageFields(m, received).noteText.size();
        const double wall = double(t.nsecsElapsed()) / 1e9;
        perMessage.push_back((cpuSeconds() - cpu) / double(raw.size()));
        std::printf("round %d: %.3f s, CPU %.1f us a message\n", r + 1, wall, perMessage.back() * 1e6);
    }
    std::sort(perMessage.begin(), perMessage.end());
    std::printf("median CPU a message: %.1f us (note text: %lld characters in all)\n",
                perMessage[perMessage.size() / 2] * 1e6, noteChars);
    return 0;
}
