#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace pelnar::test {

// One test message: its file under tests/data/mail and the time the mailbox
// records as its delivery.
struct TestMessage {
    QString file;   // name under tests/data/mail
    QByteArray raw; // the file's bytes
    QDateTime received;
};

// The messages of tests/data/mail, in name order, each with the delivery time the
// sources must agree on (its newest Received header, else its Date).
QList<TestMessage> testMessages();

// Writes the messages into a Maildir (new/ for unseen ones, cur/ with ":2,S"
// for seen ones), file names in delivery order, modification times = received.
// seen: which indexes are flagged seen. Returns false on any write error.
bool writeMaildir(const QString& folder, const QList<TestMessage>& messages, const QList<int>& seen = {});

// Writes the messages as one mboxrd file ("From " lines with the received time).
bool writeMbox(const QString& path, const QList<TestMessage>& messages);

} // namespace pelnar::test
