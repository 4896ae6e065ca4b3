#include "platform/addresstext.h"

namespace pelnar::addresstext {

const QString& aroundCharacters() {
    static const QString chars = QStringLiteral(" \t\r\n<>()[]{}\"'`,;:.!?");
    return chars;
}

QString bare(const QString& text) {
    const QString& around = aroundCharacters();
    qsizetype from = 0, to = text.size();
    while (from < to && around.contains(text[from]))
        ++from;
    while (to > from && around.contains(text[to - 1]))
        --to;
    return text.mid(from, to - from);
}

QString key(const QString& text) {
    return bare(text).toCaseFolded();
}

} // namespace pelnar::addresstext
