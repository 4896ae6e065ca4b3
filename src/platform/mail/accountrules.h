#pragma once

#include "platform/mail/Profile.h"

#include <QList>
#include <QString>

namespace pelnar::mail {

// What is wrong with an account as the user filled it in, in plain words; empty
// when it can be saved. others: the accounts already saved; originalName: the
// name the account had before this edit (empty for a new one).
QString accountProblem(const Profile& account, const QList<Profile>& others, const QString& originalName);

} // namespace pelnar::mail
