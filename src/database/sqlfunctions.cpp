#include "database/sqlfunctions.h"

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
    sqlite3_result_int(ctx, text && mail::isUsableBareAddress(QString::fromUtf8(text, bytes)) ? 1 : 0);
}

// fold(text): Unicode case folding, so contains-matches ignore the case of
// every letter, not only ASCII. NULL stays NULL (a NULL field never matches).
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
    const QByteArray folded =
        QString::fromUtf8(reinterpret_cast<const char*>(text), bytes).toCaseFolded().toUtf8();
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

} // namespace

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
