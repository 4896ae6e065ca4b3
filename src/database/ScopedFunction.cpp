#include "database/ScopedFunction.h"

#include "database/PreparedStatement.h"

#include <sqlite3.h>

namespace pelnar {

namespace {

void call(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const auto* predicate = static_cast<const ScopedFunction::Predicate*>(sqlite3_user_data(ctx));
    if (argc != 2) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto flags = static_cast<std::uint8_t>(sqlite3_value_int(argv[1]));
    std::optional<std::string_view> text;
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        text = std::string_view(utf8, size_t(sqlite3_value_bytes(argv[0])));
    }
    sqlite3_result_int(ctx, (*predicate)(text, flags) ? 1 : 0);
}

} // namespace

ScopedFunction::ScopedFunction(sqlite3* connection, QByteArray name, const Predicate& predicate)
    : connection_(connection), name_(std::move(name)), predicate_(predicate) {
    if (!connection_ || sqlite3_create_function_v2(connection_, name_.constData(), 2, SQLITE_UTF8,
                                                   const_cast<Predicate*>(&predicate_), call, nullptr,
                                                   nullptr, nullptr) != SQLITE_OK)
        status_ = tl::unexpected(
            engineError(connection_, QStringLiteral("register %1").arg(QString::fromUtf8(name_))));
}

ScopedFunction::~ScopedFunction() {
    if (connection_ && status_)
        sqlite3_create_function_v2(connection_, name_.constData(), 2, SQLITE_UTF8, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
}

} // namespace pelnar
