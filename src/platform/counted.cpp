#include "platform/counted.h"

namespace pelnar::platform {

QString counted(qint64 n, QStringView one, QStringView many) {
    return QString::number(n) + u' ' + (n == 1 ? one : many).toString();
}

} // namespace pelnar::platform
