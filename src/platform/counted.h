#pragma once

#include <QString>

namespace pelnar::platform {

// A count with its noun for the lines that tell what a command did:
// counted(1, u"address", u"addresses") is "1 address", counted(3, ...) "3 addresses".
QString counted(qint64 n, QStringView one, QStringView many);

} // namespace pelnar::platform
