#pragma once

#include <QString>

namespace pelnar::app {

// The maker's support address that error messages end with.
inline const QString kSupportAddress = QStringLiteral("support@pelnar.invalid");

} // namespace pelnar::app
