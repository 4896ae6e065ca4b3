#include "platform/SessionPasswords.h"

namespace pelnar {

std::optional<Secret> SessionPasswords::password(const QString& url, const QString& user) {
    if (std::optional<Secret> known = remembered(url, user))
        return known;
    // One question at a time: a second thread that wants the same password
    // waits for the answer instead of asking again. Not under mutex_: asking
    // waits for a person, and others may meanwhile look for what is
    // remembered. Recursive, since a window's dialog runs the event loop,
    // which may open another connection on the same thread.
    const std::lock_guard asking(askMutex_);
    if (std::optional<Secret> known = remembered(url, user))
        return known;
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
