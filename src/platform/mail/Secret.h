#pragma once

#include <QByteArray>
#include <QString>
#include <cstring>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace pelnar::mail {

// Bytes that must not outlive their use, such as an OAuth2 access token: the
// last holder overwrites them before the memory goes back to the heap, so they
// turn up in no core file or reused buffer later. Copies share one buffer
// (QByteArray's sharing) and never reach text or the log on their own.
class Secret {
public:
    Secret() = default;
    explicit Secret(QByteArray bytes) : bytes_(std::move(bytes)) {}
    Secret(const Secret&) = default;
    Secret(Secret&&) noexcept = default;
    Secret& operator=(Secret other) noexcept {
        std::swap(bytes_, other.bytes_);
        return *this; // other wipes the old value
    }
    ~Secret() { wipe(bytes_); }

    bool isEmpty() const { return bytes_.isEmpty(); }
    // NUL-terminated, for libcurl (which copies it).
    const char* data() const { return bytes_.constData(); }
    void clear() { *this = Secret(); }

    // Overwrites the bytes when nobody else shares them; a shared buffer is left
    // to its last holder.
    static void wipe(QByteArray& bytes) {
        if (!bytes.isEmpty() && bytes.isDetached())
            explicit_bzero(bytes.data(), size_t(bytes.size()));
        bytes.clear();
    }

private:
    QByteArray bytes_;
};

// A password held as text, wiped the same way when it is dropped.
inline void wipe(QString& text) {
    if (!text.isEmpty() && text.isDetached())
        explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

// Called when the process takes a secret in: from then on it is kept out of
// core dumps (and from other processes' ptrace), since a dump after a crash
// would hold the password many times over. It stays so to the end: copies
// that libraries made and freed are beyond wiping.
inline void keepOutOfCoreDumps() {
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace pelnar::mail
