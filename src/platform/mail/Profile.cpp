#include "platform/mail/Profile.h"

namespace pelnar::mail {

Profiles::Profiles(QString configFolder) : folder_(std::move(configFolder)) {}
QString Profiles::filePath() const { return folder_ + QStringLiteral("/profiles.ini"); }
QList<Profile> Profiles::all() const { return {}; }
std::optional<Profile> Profiles::find(const QString&) const { return std::nullopt; }
Status Profiles::save(const Profile&) { return fail(QStringLiteral("save profile"), QStringLiteral("not implemented yet")); }
Status Profiles::remove(const QString&) { return {}; }

} // namespace pelnar::mail
