#include "support/terminal.h"

#include <poll.h>
#include <unistd.h>

namespace pelnar::test {

QByteArray readFor(int fd, int ms) {
    QByteArray got;
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
        char buf[256];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
        ms = 100;
    }
    return got;
}

} // namespace pelnar::test
