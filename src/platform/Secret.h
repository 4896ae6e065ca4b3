#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

namespace pelnar {

// A password or an access token held in memory. Its bytes live in one buffer
// of its own, overwritten when the last holder lets go, so they turn up in no
// freed block, core file or reused buffer later. Copies of a Secret share that
// buffer: passing one on never duplicates the bytes. It never turns into text
// or reaches the log on its own; data() is for the library call that needs it
// (libcurl, which copies it into memory it wipes when freed).
class Secret {
  public:
    Secret() = default;
    // Takes the text's bytes (as UTF-8) and wipes the given copy; a copy the
    // caller still holds elsewhere is the caller's to wipe.
    explicit Secret(QByteArray bytes);
    explicit Secret(QString text);

    bool isEmpty() const { return !buffer_ || buffer_->size == 0; }
    // NUL-terminated.
    const char* data() const { return buffer_ ? buffer_->bytes.get() : ""; }
    void clear() { buffer_.reset(); }

  private:
    struct Buffer {
        explicit Buffer(const char* from, qsizetype n);
        ~Buffer();
        Buffer(const Buffer&) = delete;
        Buffer& operator=(const Buffer&) = delete;
        std::unique_ptr<char[]> bytes;
        qsizetype size;
    };
    std::shared_ptr<const Buffer> buffer_;
};

// Overwrites bytes or text that held a secret, then empties them. Only a
// buffer nobody else shares is overwritten (a shared one is its other
// holder's to wipe).
void wipe(QByteArray& bytes);
void wipe(QString& text);

// Called when the process takes a secret in: from then on it is kept out of
// core dumps (and from other processes' ptrace), since a dump after a crash
// would hold it. It stays so to the end: copies that libraries made and freed
// are beyond wiping.
void keepOutOfCoreDumps();

} // namespace pelnar
