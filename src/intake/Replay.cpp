#include "intake/Replay.h"

#include "database/Database.h"
#include "database/Query.h"
#include "intake/KeyMatcher.h"
#include "platform/AddressText.h"

#include <QSqlError>
#include <QSet>
#include <QSqlQuery>
#include <sqlite3.h>

namespace pelnar::replay {

namespace {

constexpr std::uint8_t kAddress = 1; // the key deletes by email
constexpr std::uint8_t kAny = 2;     // the key deletes by subject

bool isAscii(std::string_view bytes) {
    for (char ch : bytes)
        if (static_cast<unsigned char>(ch) >= 0x80)
            return false;
    return true;
}

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

QByteArray foldUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).toCaseFolded().toUtf8();
}

// Keys are matched in passes of at most this many bytes of keys: one pass's
// automata take about ten bytes per key byte, so a log of any length is
// replayed in some tens of megabytes; each further pass reads the tables again.
constexpr qsizetype kBytesPerPass = qsizetype(4) << 20;

// The contains-match compares ASCII keys with the stored text as it is (ASCII
// letters without regard to case) and every other key, case-folded, with the
// case-folded text. Two automata keep those two comparisons apart.
// An address key matches an address only when both are the same address:
// equal once bare and case-folded, so that a key never takes the addresses
// that merely contain it (another domain, a longer local part).
struct Matchers {
    KeyMatcher plain;  // ASCII keys, against the stored text
    KeyMatcher folded; // the other keys case-folded, against the case-folded text
    QSet<QString> addresses; // this pass's address keys, bare and case-folded

    // The keys from `from` on, up to the pass's bytes (one key at least);
    // `from` moves past them.
    Matchers(const deletionlog::Keys& keys, const QSet<QString>& addressKeys, qsizetype& from) {
        qsizetype bytes = 0;
        for (; from < keys.all.size() && bytes < kBytesPerPass; ++from) {
            const QString& key = keys.all[from];
            if (addressKeys.contains(key))
                addresses.insert(addresstext::key(key));
            const QByteArray utf8 = isAscii(key) ? key.toUtf8() : key.toCaseFolded().toUtf8();
            bytes += utf8.size();
            (isAscii(key) ? plain : folded).add(utf8, kAny);
        }
        plain.build();
        folded.build();
    }

    bool matches(std::string_view text, std::uint8_t wanted) const {
        if ((wanted & kAddress) && !addresses.isEmpty() &&
            addresses.contains(addresstext::key(QString::fromUtf8(text.data(), qsizetype(text.size())))))
            return true;
        if (!(wanted & kAny))
            return false;
        if (plain.matches(text, wanted))
            return true;
        if ((folded.flags() & wanted) == 0)
            return false;
        // An ASCII text folds to its lower case, which the automaton compares anyway.
        if (isAscii(text))
            return folded.matches(text, wanted);
        const QByteArray f = foldUtf8(text);
        return folded.matches(std::string_view(f.constData(), size_t(f.size())), wanted);
    }
};

// deletion_key_match(field, wanted): 1 when the field holds a key with a flag in wanted.
void matchFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_int(ctx, 0);
        return;
    }
    const auto* m = static_cast<const Matchers*>(sqlite3_user_data(ctx));
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const auto wanted = static_cast<std::uint8_t>(sqlite3_value_int(argv[1]));
    sqlite3_result_int(ctx, m->matches(std::string_view(text, size_t(bytes)), wanted) ? 1 : 0);
}

[[nodiscard]] Status run(Database& db, const QString& sql, const QVariantList& params = {}) {
    QSqlQuery q(db.connection());
    if (!q.prepare(sql))
        return tl::unexpected(Database::errorOf(QStringLiteral("delete logged rows"), q.lastError()));
    for (const QVariant& v : params)
        q.addBindValue(v);
    if (!q.exec())
        return tl::unexpected(Database::errorOf(QStringLiteral("delete logged rows"), q.lastError()));
    return {};
}

const char* const kFunction = "deletion_key_match";

} // namespace

Status apply(Database& db, const deletionlog::Keys& keys, const donotmail::Entry* removal, qint64* removedFromMaster) {
    if (removedFromMaster)
        *removedFromMaster = 0;
    if (keys.all.isEmpty())
        return {};
    sqlite3* h = db.handle();
    if (!h)
        return fail(QStringLiteral("delete logged rows"), QStringLiteral("no SQLite handle"));
    const QSet<QString> addresses(keys.addresses.begin(), keys.addresses.end());
    const QString a = QString::number(kAddress);
    const QString any = QString::number(kAny);
    return db.transaction([&]() -> Status {
        for (qsizetype from = 0; from < keys.all.size();) {
            const Matchers matchers(keys, addresses, from);
            if (sqlite3_create_function_v2(h, kFunction, 2, SQLITE_UTF8, const_cast<Matchers*>(&matchers),
                                           matchFunction, nullptr, nullptr, nullptr) != SQLITE_OK)
                return fail(QStringLiteral("delete logged rows"), QString::fromUtf8(sqlite3_errmsg(h)));
            Status r = run(db, QStringLiteral("DELETE FROM system WHERE deletion_key_match(email, %1) "
                                              "OR deletion_key_match(subject, %2)")
                                   .arg(a, any));
            if (r && !matchers.addresses.isEmpty()) {
                const QString matched = QStringLiteral("deletion_key_match(email, %1)").arg(a);
                if (removal)
                    r = donotmail::addMasterRows(db, matched, *removal);
                if (r)
                    r = run(db, QStringLiteral("DELETE FROM master WHERE ") + matched);
                if (r && removedFromMaster)
                    *removedFromMaster += sqlite3_changes64(h);
            }
            // The function points at this pass's matchers: remove it again.
            sqlite3_create_function_v2(h, kFunction, 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
            if (!r)
                return r;
        }
        return {};
    });
}

Status applyOneByOne(Database& db, const deletionlog::Keys& keys) {
    const QSet<QString> addresses(keys.addresses.begin(), keys.addresses.end());
    // The same address: equal once bare (SQL trim() with the same characters) and case-folded.
    const QString sameAddress = QStringLiteral("DELETE FROM %1 WHERE lower(fold(trim(email, ?))) = ?");
    for (const QString& key : keys.all) {
        if (addresses.contains(key)) {
            for (const QString& table : {schema::System, schema::Master})
                if (Status s = run(db, sameAddress.arg(table), {addresstext::aroundCharacters(), addresstext::key(key)});
                    !s)
                    return s;
        }
        const Statement bySubject = Statement::deleteContains(schema::System, QStringLiteral("subject"), key);
        if (Status s = run(db, bySubject.sql(), bySubject.params()); !s)
            return s;
    }
    return {};
}

} // namespace pelnar::replay
