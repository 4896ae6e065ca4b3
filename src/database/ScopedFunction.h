#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

struct sqlite3;

namespace pelnar {

// An SQL function name(text, flags) backed by a C++ predicate, registered on a
// connection for the object's lifetime only: the destructor takes it off
// again on every road out, so the engine never calls a predicate that is gone.
// NULL text comes to the predicate as nothing.
class ScopedFunction {
  public:
    using Predicate = std::function<bool(std::optional<std::string_view> utf8, std::uint8_t flags)>;

    ScopedFunction(sqlite3* connection, QByteArray name, const Predicate& predicate);
    ~ScopedFunction();
    ScopedFunction(const ScopedFunction&) = delete;
    ScopedFunction& operator=(const ScopedFunction&) = delete;

    // Whether the registration took; the engine's reason when it did not.
    const Status& status() const { return status_; }

  private:
    sqlite3* connection_;
    QByteArray name_;
    const Predicate& predicate_;
    Status status_;
};

} // namespace pelnar
