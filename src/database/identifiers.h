#pragma once

#include <QString>

namespace pelnar {

// A table or field name as an SQL identifier: in double quotes, a quote inside
// doubled. Names come from the program's own constants, never from the user;
// they are quoted all the same, and only here.
inline QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace pelnar
