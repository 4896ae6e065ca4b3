#include "platform/SessionPasswords.h"

namespace pelnar {

std::optional<Secret> SessionPasswords::password(const QString& url, const QString& user) {
    if (std::optional<Secret> known = remembered(url, user))
        return known;
    // Not under the lock: asking waits for a person, and another thread may
    // meanwhile look for what is remembered.
    std::optional<Secret> typed = ask_ ? ask_(url, user) : std::nullopt;
    if (!typed || typed->isEmpty())
        return std::nullopt;
    const std::lock_guard lock(mutex_);
    given_[{url, user}] = *typed;
    return typed;
}

std::optional<Secret> SessionPasswords::remembered(const QString& url, const QString& user) const {
    const std::lock_guard lock(mutex_);
    const auto found = given_.find({url, user});
    if (found == given_.end())
        return std::nullopt;
    return found->second;
}

void SessionPasswords::forget(const QString& url, const QString& user) {
    const std::lock_guard lock(mutex_);
    given_.erase({url, user});
}

} // namespace pelnar
