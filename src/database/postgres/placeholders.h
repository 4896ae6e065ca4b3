#pragma once

#include <QByteArray>

namespace pelnar::postgres {

// The program writes its SQL with SQLite's parameters: "?" for the next one,
// "?NNN" for a numbered one. The server takes "$1", "$2", ...: this gives the
// statement with each parameter outside quotes, identifiers, dollar-quoted
// bodies and comments rewritten, and how many parameters it has.
struct Numbered {
    QByteArray sql;
    int parameters = 0;
};
Numbered numberedParameters(const QByteArray& sql);

} // namespace pelnar::postgres
