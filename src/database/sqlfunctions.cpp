#include "database/sqlfunctions.h"

#include "database/celltext.h"
#include "database/roworder.h"
#include "platform/ascii.h"
#include "platform/mail/address.h"

#include <QString>
#include <sqlite3.h>

namespace pelnar::sqlfunctions {

namespace {

// usable_address(text): 1 when the text is one address the program can send
// to, by the mail layer's own rule, so that the copy into master takes nothing
// that "Send Mail" would refuse.
void usableAddressFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    sqlite3_result_int(
        ctx, text && mail::isUsableBareAddress(celltext::fromUtf8(QByteArrayView(text, bytes))) ? 1 : 0);
}

// fold(text): Unicode case folding (the simple, one letter for one letter
// kind: "ß" stays "ß", "ẞ" becomes "ß"), so contains-matches ignore the case
// of every letter, not only ASCII. NULL stays NULL (a NULL field never matches).
// ASCII texts come back as they are: LIKE already ignores ASCII case, and most
// cells are ASCII, so this keeps the Unicode path close to the built-in one.
void foldFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const unsigned char* text = sqlite3_value_text(argv[0]);
    const int bytes = sqlite3_value_bytes(argv[0]);
    if (text == nullptr) {
        sqlite3_result_null(ctx);
        return;
    }
    if (isAscii(std::string_view(reinterpret_cast<const char*>(text), size_t(bytes)))) {
        sqlite3_result_text(ctx, reinterpret_cast<const char*>(text), bytes, SQLITE_TRANSIENT);
        return;
    }
    const QByteArray folded = celltext::fromUtf8(QByteArrayView(reinterpret_cast<const char*>(text), bytes))
                                  .toCaseFolded()
                                  .toUtf8();
    sqlite3_result_text(ctx, folded.constData(), int(folded.size()), SQLITE_TRANSIENT);
}

// grid_key(text): a blob whose byte order is the grid's sort order.
void gridKeyFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const bool isNull = argc != 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL;
    const auto* text = isNull ? nullptr : reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray key = gridSortKey(
        text ? QByteArrayView(text, sqlite3_value_bytes(argv[0])) : QByteArrayView(), text == nullptr);
    sqlite3_result_blob(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

// A PostgreSQL Unicode string literal (U&'...') of some characters: the
// same text whatever the connection's client encoding.
QString unicodeLiteral(const std::u32string& chars) {
    QString s = QStringLiteral("U&'");
    for (char32_t c : chars)
        s += c <= 0xFFFF ? QStringLiteral("\\%1").arg(uint(c), 4, 16, QChar(u'0'))
                         : QStringLiteral("\\+%1").arg(uint(c), 6, 16, QChar(u'0'));
    return s + u'\'';
}

char32_t folded(char32_t c) {
    return QChar::toCaseFolded(c);
}

char32_t lowered(char32_t c) {
    return QChar::toLower(c);
}

// pelnar_fold on PostgreSQL: ICU's lower case, which is Qt's case folding
// except for
// - the letters that are lower case already and fold to another letter (the
//   Greek final sigma and symbol variants, the long s, the micro sign, the
//   small Cherokee letters, whose folding is to upper case): a translate()
//   after lower() gives them their folding; it runs only on texts holding
//   one of them or a letter that lowers to one (Σ lowers to ς at the end
//   of a word);
// - "İ", which lower() makes "i" and a combining dot while folding keeps it:
//   the parts between them are lowered alone.
// ASCII texts come back as they are, as from fold().
QStringList foldFunctions() {
    std::u32string from, to, touched;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (lowered(c) == c && folded(c) != c) {
            from += c;
            to += folded(c);
        }
    }
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        if (from.find(lowered(c)) != std::u32string::npos || from.find(c) != std::u32string::npos)
            touched += c;
    }
    touched += U'\u03A3'; // Σ, which ICU lowers to the final ς by context
    touched += U'\u0130';
    const QString fixed = QStringLiteral("translate(%2, %3, %4)")
                              .arg(QStringLiteral("%1"), unicodeLiteral(from), unicodeLiteral(to));
    const QString dotted = unicodeLiteral(U"\u0130");
    return {
        QStringLiteral("CREATE OR REPLACE FUNCTION pelnar_fold_dotted(text) RETURNS text LANGUAGE sql "
                       "IMMUTABLE STRICT PARALLEL SAFE AS $$ SELECT %1 $$")
            .arg(fixed.arg(
                QStringLiteral("array_to_string(ARRAY(SELECT lower(p COLLATE \"und-x-icu\") FROM "
                               "unnest(string_to_array($1, %1)) WITH ORDINALITY AS t(p, n) ORDER BY n), %1)")
                    .arg(dotted))),
        // Not STRICT and one expression, so that the planner writes it into
        // the query instead of calling it for each row.
        QStringLiteral("CREATE OR REPLACE FUNCTION pelnar_fold(text) RETURNS text LANGUAGE sql IMMUTABLE "
                       "PARALLEL SAFE AS $$ SELECT CASE "
                       "WHEN octet_length($1) = char_length($1) THEN $1 "
                       "WHEN $1 !~ %1 THEN lower($1 COLLATE \"und-x-icu\") "
                       "WHEN strpos($1, %2) = 0 THEN %3 "
                       "ELSE pelnar_fold_dotted($1) END $$")
            .arg(unicodeLiteral(U"[" + touched + U"]"), dotted,
                 fixed.arg(QStringLiteral("lower($1 COLLATE \"und-x-icu\")"))),
    };
}

// pelnar_grid_key on PostgreSQL: the bytes of gridSortKey. A cell reads as a
// number exactly when it has the form QByteArray::toDouble takes (blanks
// around, no hexadecimal, no inf or nan) and the value is finite and not
// lost to underflow; the server's own float8 input takes that same form and
// refuses the same out-of-range values (caught in pelnar_grid_number, which
// only cells with an exponent or of 300 characters and more reach).
QStringList gridKeyFunctions() {
    const QString plain = QStringLiteral("[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)");
    const QString blanks = QStringLiteral("[ \\t\\n\\v\\f\\r]*");
    const QString number = QStringLiteral("'^%1%2%1$'").arg(blanks, plain);
    const QString withExponent = QStringLiteral("'^%1%2([eE][+-]?[0-9]+)?%1$'").arg(blanks, plain);
    return {
        // A double as eight bytes whose order is the numbers' order (-0 as 0).
        QStringLiteral("CREATE OR REPLACE FUNCTION pelnar_grid_bits(float8) RETURNS bytea LANGUAGE sql "
                       "IMMUTABLE PARALLEL SAFE AS $$ SELECT int8send(CASE WHEN $1 < 0 "
                       "THEN ~(('x' || encode(float8send($1), 'hex'))::bit(64)::bigint) "
                       "ELSE ('x' || encode(float8send($1 + 0::float8), 'hex'))::bit(64)::bigint "
                       "# (-9223372036854775807 - 1) END) $$"),
        QStringLiteral("CREATE OR REPLACE FUNCTION pelnar_grid_number(text) RETURNS float8 LANGUAGE plpgsql "
                       "IMMUTABLE STRICT AS $$ BEGIN RETURN $1::float8; "
                       "EXCEPTION WHEN numeric_value_out_of_range OR invalid_text_representation THEN "
                       "RETURN NULL; END $$"),
        // A text's own bytes: decode(..., 'escape') with the backslashes
        // doubled (convert_to is not immutable, and would keep the planner
        // from writing the function into the query).
        QStringLiteral(
            "CREATE OR REPLACE FUNCTION pelnar_grid_key(text) RETURNS bytea LANGUAGE sql IMMUTABLE "
            "AS $$ SELECT CASE WHEN $1 IS NULL OR $1 = '' THEN '\\x00'::bytea "
            "WHEN char_length($1) < 300 AND $1 ~ %1 "
            "THEN '\\x01'::bytea || pelnar_grid_bits($1::float8) "
            "WHEN $1 ~ %2 AND pelnar_grid_number($1) IS NOT NULL "
            "THEN '\\x01'::bytea || pelnar_grid_bits(pelnar_grid_number($1)) "
            "ELSE '\\x02'::bytea || decode(replace($1, '\\', '\\\\'), 'escape') END $$")
            .arg(number, withExponent),
    };
}

} // namespace

QStringList postgresFunctions() {
    static const QStringList statements = foldFunctions() + gridKeyFunctions();
    return statements;
}

int add(sqlite3* connection) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    int rc = sqlite3_create_function_v2(connection, "fold", 1, flags, nullptr, foldFunction, nullptr, nullptr,
                                        nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(connection, "usable_address", 1, flags, nullptr,
                                        usableAddressFunction, nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_create_function_v2(connection, "grid_key", 1, flags, nullptr, gridKeyFunction, nullptr,
                                        nullptr, nullptr);
    return rc;
}

} // namespace pelnar::sqlfunctions
