#pragma once

#include <QString>

namespace pelnar {

// The maker's support address that error messages end with.
inline const QString kSupportAddress = QStringLiteral("support@pelnar.invalid");

} // namespace pelnar
