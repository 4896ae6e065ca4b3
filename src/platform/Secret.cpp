#include "platform/Secret.h"

#include <cstring>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace pelnar {

Secret::Buffer::Buffer(const char* from, qsizetype n) : bytes(new char[size_t(n) + 1]), size(n) {
    std::memcpy(bytes.get(), from, size_t(n));
    bytes[size_t(n)] = '\0';
}

Secret::Buffer::~Buffer() {
    explicit_bzero(bytes.get(), size_t(size) + 1);
}

Secret::Secret(QByteArray bytes) {
    if (!bytes.isEmpty())
        buffer_ = std::make_shared<const Buffer>(bytes.constData(), bytes.size());
    wipe(bytes);
}

Secret::Secret(QString text) {
    QByteArray utf8 = text.toUtf8();
    wipe(text);
    *this = Secret(std::move(utf8));
}

void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty() && bytes.isDetached())
        explicit_bzero(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

void wipe(QString& text) {
    if (!text.isEmpty() && text.isDetached())
        explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

void keepOutOfCoreDumps() {
#ifdef __linux__
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
}

} // namespace pelnar
