#pragma once

#include <QStringView>
#include <string_view>

namespace pelnar::platform {

// True when every character is ASCII. The contains-match compares ASCII texts
// as they are (the engine ignores ASCII case itself) and folds all others, so
// this test decides which road a text takes; it is kept in one place so that
// the query, the engine's fold() and the replay's matchers always agree.
inline bool isAscii(QStringView text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// The same for UTF-8 bytes.
inline bool isAscii(std::string_view utf8) {
    for (char ch : utf8)
        if (static_cast<unsigned char>(ch) >= 0x80)
            return false;
    return true;
}

} // namespace pelnar::platform
