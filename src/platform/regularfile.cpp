#include "platform/regularfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelnar::platform {

namespace {

tl::unexpected<Error> cannotRead(const QString& path, const QString& why) {
    return fail(QStringLiteral("read file"), why,
                QStringLiteral("The file %1 could not be read: %2.").arg(path, why));
}

} // namespace

Status openRegularFile(QFile& file, const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return cannotRead(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why = S_ISDIR(st.st_mode) ? QStringLiteral("it is a folder")
                                                : QStringLiteral("it is not a regular file");
        ::close(fd);
        return cannotRead(path, why);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return cannotRead(path, file.errorString());
    }
    return {};
}

} // namespace pelnar::platform
