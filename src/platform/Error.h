#pragma once

#include <QString>
#include <tl/expected.hpp>

namespace pelnar {

// An error crossing a layer boundary: what failed, the low-level detail, and a
// sentence the window can show the user as it stands.
struct Error {
    QString what;     // short name of the operation, e.g. "open database"
    QString detail;   // the engine's or server's own words
    QString userText; // plain words for a message box

    QString message() const { return userText.isEmpty() ? (detail.isEmpty() ? what : detail) : userText; }
};

template <class T> using Result = tl::expected<T, Error>;

// For operations that return nothing but can fail.
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> fail(QString what, QString detail, QString userText = {}) {
    return tl::unexpected<Error>(Error{std::move(what), std::move(detail), std::move(userText)});
}

} // namespace pelnar
