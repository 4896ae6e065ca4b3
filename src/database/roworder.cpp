#include "database/roworder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pelnar {

namespace {

enum Kind : quint8 { Empty, Number, Text };

// One row's sort key, held contiguously so that most comparisons never touch
// the arena: a number, or the first 16 bytes of the text as two big-endian
// words (zero-padded, so comparing them compares the texts' prefixes).
struct Key {
    quint64 high; // the number's bits, or text bytes 0..7
    quint64 low;  // text bytes 8..15
    quint32 rank; // place in the grid's order before this sort
    quint8 kind;  // Empty, Number or Text: the first part of the order
    qint64 row;
};

quint64 bigEndianWord(const char* bytes, qsizetype size) {
    unsigned char word[8] = {};
    if (size > 0)
        std::memcpy(word, bytes, size_t(std::min<qsizetype>(size, 8)));
    quint64 v = 0;
    for (unsigned char b : word)
        v = (v << 8) | b;
    return v;
}

// Doubles as unsigned words with the same order (finite values only).
quint64 orderedBits(double d) {
    if (d == 0)
        d = 0; // -0 and +0 are the same number
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

bool readsAsNumber(QByteArrayView text, double& number) {
    // Most cells are addresses and names: skip the parser for any text whose
    // first character other than a blank cannot begin a finite number.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    if (i == text.size())
        return false;
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
        return false;
    bool ok = false;
    number = text.toDouble(&ok);
    return ok && std::isfinite(number);
}

} // namespace

QByteArray gridSortKey(QByteArrayView cell, bool isNull) {
    double number = 0;
    const Kind kind = isNull || cell.isEmpty() ? Empty : readsAsNumber(cell, number) ? Number : Text;
    QByteArray key(1, char(kind));
    if (kind == Number) {
        const quint64 bits = orderedBits(number);
        for (int shift = 56; shift >= 0; shift -= 8)
            key += char(quint8(bits >> shift));
    } else if (kind == Text) {
        key += cell;
    }
    return key;
}

std::vector<qint64> sortedRowOrder(const RowSet& rows, int column, bool ascending,
                                   const std::vector<qint64>& current) {
    const qint64 n = rows.rowCount();
    std::vector<Key> keys(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i) {
        const qint64 row = current.empty() ? i : current[size_t(i)];
        const QByteArrayView text = rows.isNull(row, column) ? QByteArrayView() : rows.utf8(row, column);
        Key& k = keys[size_t(i)];
        k.rank = quint32(i);
        k.row = row;
        double number = 0;
        k.kind = text.isEmpty() ? Empty : readsAsNumber(text, number) ? Number : Text;
        if (k.kind == Number) {
            k.high = orderedBits(number);
            k.low = 0;
        } else {
            k.high = bigEndianWord(text.data(), text.size());
            k.low = text.size() > 8 ? bigEndianWord(text.data() + 8, text.size() - 8) : 0;
        }
    }
    // -1, 0, 1 on the cell alone.
    auto compare = [&](const Key& a, const Key& b) {
        if (a.kind != b.kind)
            return a.kind < b.kind ? -1 : 1;
        if (a.high != b.high)
            return a.high < b.high ? -1 : 1;
        if (a.low != b.low)
            return a.low < b.low ? -1 : 1;
        if (a.kind != Text)
            return 0;
        const QByteArrayView x = rows.utf8(a.row, column), y = rows.utf8(b.row, column);
        if (x != y || !(rows.isPartial(a.row, column) || rows.isPartial(b.row, column)))
            return x < y ? -1 : (y < x ? 1 : 0);
        // Long texts that begin alike: compare them whole.
        const QString wx = rows.value(a.row, column), wy = rows.value(b.row, column);
        return wx < wy ? -1 : (wy < wx ? 1 : 0);
    };
    // The rank breaks ties, so a plain sort is a stable one here.
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        const int c = compare(a, b);
        if (c != 0)
            return ascending ? c < 0 : c > 0;
        return a.rank < b.rank;
    });
    std::vector<qint64> order(static_cast<size_t>(n));
    for (qint64 i = 0; i < n; ++i)
        order[size_t(i)] = keys[size_t(i)].row;
    return order;
}

} // namespace pelnar
