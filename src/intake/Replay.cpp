#include "intake/Replay.h"

#include "database/Database.h"
#include "database/Query.h"
#include "intake/KeyMatcher.h"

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

// Keys beyond this many bytes go into a further automaton, so that one
// automaton's table stays within some tens of megabytes however long the log.
constexpr qsizetype kBytesPerAutomaton = 100000;

struct KeyGroup {
    std::vector<KeyMatcher> parts;

    void add(const QByteArray& key, std::uint8_t flags) {
        if (parts.empty() || parts.back().keyBytes() + key.size() > kBytesPerAutomaton)
            parts.emplace_back();
        parts.back().add(key, flags);
    }
    void build() {
        for (KeyMatcher& m : parts)
            m.build();
    }
    bool wants(std::uint8_t wanted) const {
        for (const KeyMatcher& m : parts)
            if (m.flags() & wanted)
                return true;
        return false;
    }
    bool matches(std::string_view text, std::uint8_t wanted) const {
        for (const KeyMatcher& m : parts)
            if (m.matches(text, wanted))
                return true;
        return false;
    }
};

// The contains-match compares ASCII keys with the stored text as it is (ASCII
// letters without regard to case) and every other key, case-folded, with the
// case-folded text. Two groups of automata keep those two comparisons apart.
struct Matchers {
    KeyGroup plain;  // ASCII keys, against the stored text
    KeyGroup folded; // the other keys case-folded, against the case-folded text

    explicit Matchers(const deletionlog::Keys& keys) {
        const auto addresses = QSet<QString>(keys.addresses.begin(), keys.addresses.end());
        for (const QString& key : keys.all) {
            const std::uint8_t flags = kAny | (addresses.contains(key) ? kAddress : 0);
            if (isAscii(key))
                plain.add(key.toUtf8(), flags);
            else
                folded.add(key.toCaseFolded().toUtf8(), flags);
        }
        plain.build();
        folded.build();
    }

    bool matches(std::string_view text, std::uint8_t wanted) const {
        if (plain.matches(text, wanted))
            return true;
        if (!folded.wants(wanted))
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

Status run(Database& db, const QString& sql, const QVariantList& params = {}) {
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
    const Matchers matchers(keys);
    if (sqlite3_create_function_v2(h, kFunction, 2, SQLITE_UTF8, const_cast<Matchers*>(&matchers), matchFunction,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("delete logged rows"), QString::fromUtf8(sqlite3_errmsg(h)));
    const QString a = QString::number(kAddress);
    const QString any = QString::number(kAny);
    Status s = db.transaction([&]() -> Status {
        Status r = run(db, QStringLiteral("DELETE FROM system WHERE deletion_key_match(email, %1) "
                                          "OR deletion_key_match(subject, %2)")
                               .arg(a, any));
        if (!r || keys.addresses.isEmpty())
            return r;
        const QString matched = QStringLiteral("deletion_key_match(email, %1)").arg(a);
        if (removal)
            if (Status kept = donotmail::addMasterRows(db, matched, *removal); !kept)
                return kept;
        Status deleted = run(db, QStringLiteral("DELETE FROM master WHERE ") + matched);
        if (deleted && removedFromMaster)
            *removedFromMaster = sqlite3_changes64(db.handle());
        return deleted;
    });
    // The function points at this frame's matchers: remove it again.
    sqlite3_create_function_v2(h, kFunction, 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
    return s;
}

Status applyOneByOne(Database& db, const deletionlog::Keys& keys) {
    const QSet<QString> addresses(keys.addresses.begin(), keys.addresses.end());
    for (const QString& key : keys.all) {
        std::vector<Statement> statements;
        if (addresses.contains(key)) {
            statements.push_back(Statement::deleteContains(schema::System, QStringLiteral("email"), key));
            statements.push_back(Statement::deleteContains(schema::Master, QStringLiteral("email"), key));
        }
        statements.push_back(Statement::deleteContains(schema::System, QStringLiteral("subject"), key));
        for (const Statement& st : statements)
            if (Status s = run(db, st.sql(), st.params()); !s)
                return s;
    }
    return {};
}

} // namespace pelnar::replay
