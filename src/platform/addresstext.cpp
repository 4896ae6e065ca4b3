#include "platform/addresstext.h"

namespace pelnar::platform {

const QString& addressAroundCharacters() {
    static const QString chars = QStringLiteral(" \t\r\n<>()[]{}\"'`,;:.!?");
    return chars;
}

QString bareAddress(const QString& text) {
    const QString& around = addressAroundCharacters();
    qsizetype from = 0, to = text.size();
    while (from < to && around.contains(text[from]))
        ++from;
    while (to > from && around.contains(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString addressKey(const QString& text) {
    return bareAddress(text).toCaseFolded();
}

} // namespace pelnar::platform
