#pragma once

#include "intake/returnedrows.h"
#include "platform/mail/bounce.h"

#include <QSet>
#include <QStringList>

namespace pelnar::intake {

// Addresses that returned mail never removes: the user's own (the From of every
// account, the list addresses of the settings) and, for each message, its own
// sender and the role addresses of mail systems (postmaster@, mailer-daemon@,
// abuse@).
class NeverRemoved {
  public:
    explicit NeverRemoved(const QStringList& own = {});
    bool contains(const QString& address, const QString& sender) const;

  private:
    QSet<QString> own_;
};

// The addresses of a list setting: separated by commas, semicolons or white space.
QStringList addressList(const QString& setting);

bool isRoleAddress(const QString& address);

// What a stored message says as returned mail: what the mail layer read at
// retrieval, else (a row stored before that) its stored words read now.
mail::BounceReading readingOf(const ReturnedRow& row);

// The failed recipients of a returned message that may be removed: every
// recipient that failed, without the addresses that are never removed.
std::vector<mail::BouncedRecipient> failedRecipients(const ReturnedRow& row, const NeverRemoved& never);

} // namespace pelnar::intake
