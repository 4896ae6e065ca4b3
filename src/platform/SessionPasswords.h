#pragma once

#include "platform/Secret.h"

#include <QString>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace pelnar {

// The passwords of database servers given during this run: asked for once per
// database and user, then kept in memory (as Secret) until the program ends.
// Never written to the settings, a file or the log. Safe to call from any
// thread; whoever installs it decides where asking is allowed.
class SessionPasswords {
  public:
    // Asks the user; nothing when no password is given.
    using Ask = std::function<std::optional<Secret>(const QString& url, const QString& user)>;
    explicit SessionPasswords(Ask ask) : ask_(std::move(ask)) {}

    // The remembered password, or the one the user gives now (then remembered).
    std::optional<Secret> password(const QString& url, const QString& user);
    // Only what was given before; never asks.
    std::optional<Secret> remembered(const QString& url, const QString& user) const;
    // The server refused it: the next sign-on asks again.
    void forget(const QString& url, const QString& user);

  private:
    Ask ask_;
    std::recursive_mutex askMutex_;
    mutable std::mutex mutex_;
    std::map<std::pair<QString, QString>, Secret> given_;
};

} // namespace pelnar
