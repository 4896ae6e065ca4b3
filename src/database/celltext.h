#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <string_view>

namespace pelnar::celltext {

// A stored text's UTF-8 as the text that was stored, every character kept.
// QString::fromUtf8 drops a byte order mark (U+FEFF) at the start, as a file
// reader wants; a cell that begins with one must read back as it was stored,
// and be judged (an address rule, a match) as it is stored.
inline QString fromUtf8(QByteArrayView utf8) {
    if (!utf8.startsWith(QByteArrayView("\xEF\xBB\xBF", 3)))
        return QString::fromUtf8(utf8);
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decode(utf8);
}

inline QString fromUtf8(std::string_view utf8) {
    return fromUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

} // namespace pelnar::celltext
