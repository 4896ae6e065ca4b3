#pragma once

#include "platform/Error.h"
#include "platform/mail/bounce.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace pelnar {

class Database;

// What the database keeps of the bounces each address had: one row per address
// and returned message (so that a message read again counts once), with its
// class, status and reason. Soft bounces count toward removal until the address
// is removed or writes to the user again; sender refusals are kept to be shown.
namespace bouncecounts {

struct Bounce {
    QString email;
    QString source; // the returned message: its sender, date and subject
    QDateTime when; // when it came back
    mail::BounceClass cls = mail::BounceClass::Soft;
    QString status, reason;
};

// Makes the table where it is missing (every call below does so itself).
[[nodiscard]] Status ensureTable(Database& db);

// Records the bounce; false when this message was already recorded for the address.
[[nodiscard]] Result<bool> record(Database& db, const Bounce& bounce);

// The soft bounces of the address that still count, since the given time.
[[nodiscard]] Result<qint64> softSince(Database& db, const QString& email, const QDateTime& since);

// The address's bounces stop counting (it was removed, or it wrote to the user).
[[nodiscard]] Status stopCounting(Database& db, const QString& email);

// Every address with counted bounces that has written since its last bounce (a
// system row it sent, dated later) starts again from nothing. Returns how many.
[[nodiscard]] Result<qint64> resetByLaterMail(Database& db);

struct Summary {
    QString email;
    qint64 soft = 0;    // soft bounces that still count
    qint64 refused = 0; // refusals because of the sender
    QDateTime first, last;
    QString lastStatus, lastReason;
};
// The addresses with counted soft bounces or with sender refusals, most soft bounces first.
[[nodiscard]] Result<std::vector<Summary>> summary(Database& db);

} // namespace bouncecounts
} // namespace pelnar
