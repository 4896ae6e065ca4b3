#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "intake/KeyMatcher.h"
#include "intake/deletionlog.h"
#include "intake/replay.h"
#include "platform/datetimetext.h"
#include "support/PostgresServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

using namespace pelnar;

namespace {

struct Message {
    QString email, subject;
};

std::unique_ptr<Database> openDb(const QString& location) {
    auto db = Database::open(location);
    if (!db)
        qFatal("open %s: %s", qPrintable(location), qPrintable(db.error().message()));
    return std::move(*db);
}

// A new database of the engine: a file in dir, or a database on the test's server.
QString newLocation(const QString& engine, const QTemporaryDir& dir, const QString& name) {
    if (engine == u"sqlite")
        return dir.filePath(name + QStringLiteral(".db"));
    return test::PostgresServer::current() ? test::PostgresServer::current()->newDatabase() : QString();
}

void fill(Database& db, const QStringList& master, const std::vector<Message>& system) {
    const Status s = db.transaction([&]() -> Status {
        auto m = PreparedStatement::prepare(
            db, QStringLiteral("INSERT INTO master(email, name) VALUES (?, '') ON CONFLICT DO NOTHING"),
            QStringLiteral("fill"));
        auto q = PreparedStatement::prepare(
            db, QStringLiteral("INSERT INTO system(email, subject, text) VALUES (?, ?, '')"),
            QStringLiteral("fill"));
        if (!m || !q)
            return tl::unexpected(!m ? m.error() : q.error());
        auto insert = [](PreparedStatement& statement, const QVariantList& values) -> Status {
            statement.reset();
            if (Status bound = statement.bindAll(values); !bound)
                return bound;
            return statement.run();
        };
        for (const QString& e : master)
            if (Status r = insert(*m, {e}); !r)
                return r;
        for (const Message& r : system)
            if (Status done = insert(*q, {r.email.isNull() ? QVariant() : QVariant(r.email),
                                          r.subject.isNull() ? QVariant() : QVariant(r.subject)});
                !done)
                return done;
        return {};
    });
    QVERIFY2(bool(s), qPrintable(s ? QString() : s.error().message()));
}

// What stays, one text per row: "rowid email" for master, "rowid email|subject" for system.
QStringList remaining(Database& db, const QString& sql) {
    QStringList rows;
    auto q = PreparedStatement::prepare(db, sql, QStringLiteral("read"));
    if (!q)
        return {QStringLiteral("<error> ") + q.error().message()};
    if (Status read = q->forEachRow([&](const PreparedStatement& row) { rows << row.text(0); }); !read)
        rows << QStringLiteral("<error> ") + read.error().message();
    return rows;
}
QStringList masterLeft(Database& db) {
    return remaining(db, QStringLiteral("SELECT email FROM master ORDER BY rowid"));
}
QStringList systemLeft(Database& db) {
    return remaining(db,
                     QStringLiteral("SELECT coalesce(email,'<null>') || '|' || coalesce(subject,'<null>') "
                                    "FROM system ORDER BY rowid"));
}

QString randomText(QRandomGenerator& rng, int maxLength) {
    // Letters in both cases, pattern and quote characters, and letters whose
    // case folding is special (Kelvin sign, long s, sharp s, dotted I, sigmas).
    static const QString alphabet = QStringLiteral(
        "aAbBkKsS@@..%_\\'* \u212A\u017F\u00DF\u1E9E\u0130\u0131\u03A3\u03C3\u03C2\u00E9\u00C9\uFB00");
    QString s;
    const int n = int(rng.bounded(maxLength + 1));
    for (int i = 0; i < n; ++i)
        s += alphabet[int(rng.bounded(int(alphabet.size())))];
    return s;
}

// A key taken from a stored text, with the case of some letters changed, so
// that many keys match something.
QString keyFrom(QRandomGenerator& rng, const QString& text) {
    if (text.isEmpty())
        return randomText(rng, 4);
    const int from = int(rng.bounded(int(text.size())));
    QString key = text.mid(from, 1 + int(rng.bounded(4)));
    for (QChar& c : key)
        if (rng.bounded(2))
            c = c.isUpper() ? c.toLower() : c.toUpper();
    return key;
}

// A key around an "@" of a stored address, so that it deletes by address.
QString addressKeyFrom(QRandomGenerator& rng, const QString& text) {
    const qsizetype at = text.indexOf(u'@', 1);
    if (at < 0 || at + 1 >= text.size())
        return keyFrom(rng, text);
    const qsizetype from = at - 1 - qsizetype(rng.bounded(int(qMin<qsizetype>(at, 3))));
    QString key = text.mid(from, at - from + 2 + qsizetype(rng.bounded(3)));
    for (QChar& c : key)
        if (rng.bounded(2))
            c = c.isUpper() ? c.toLower() : c.toUpper();
    return key;
}

// A stored address as mail text writes it: random case, and now and then
// with brackets, quotes or punctuation around it.
QString wholeAddressKey(QRandomGenerator& rng, const QString& address) {
    static const QStringList around{"", "<>", "\"\"", "(),", " .", "'';"};
    const QString wrap = around[int(rng.bounded(int(around.size())))];
    QString key = address;
    for (QChar& c : key)
        if (rng.bounded(2))
            c = c.isUpper() ? c.toLower() : c.toUpper();
    return wrap.isEmpty() ? key : wrap.left(1) + key + wrap.mid(1);
}

} // namespace

class LogReplayTest : public QObject {
    Q_OBJECT
    test::PostgresServer server_;

  private slots:
    void initTestCase();
    void cases_data();
    void cases();
    void sameAsOneByOne_data();
    void sameAsOneByOne();
    void dateLineIsNoKey_data() { test::addEngineRows(); }
    void dateLineIsNoKey();
    void rowAddedMeanwhileStays_data() { test::addEngineRows(); }
    void rowAddedMeanwhileStays();
    void matcherAsPlainSearch_data();
    void matcherAsPlainSearch();
    void matcherRandomAsPlainSearch();
};

void LogReplayTest::initTestCase() {
    QString why;
    QVERIFY2(server_.start(&why), qPrintable(why));
}

// The cases on each engine.
void LogReplayTest::cases_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("master");
    QTest::addColumn<QStringList>("masterAfter");
    QTest::addColumn<QStringList>("systemEmails");
    QTest::addColumn<QStringList>("systemAfter"); // emails left in system (subject = "s" unless the row says)

    struct Case {
        const char* name;
        QStringList lines, master, masterAfter, systemEmails, systemAfter;
    };
    std::vector<Case> cases;
    const QStringList addrs{"joe@x.com", "old.joe@x.com", "JOE@X.COM.au", "ann@y.org"};
    cases.push_back({"listed address removes only itself, any case",
                     QStringList{"14/12/2026 10:00:30", "", "joe@x.com", "", ""}, addrs,
                     QStringList{"old.joe@x.com", "JOE@X.COM.au", "ann@y.org"},
                     QStringList{"Joe@X.com", "xjoe@x.com", "ann@y.org"},
                     QStringList{"xjoe@x.com", "ann@y.org"}});
    cases.push_back({"brackets, quotes and punctuation around a key or a stored address",
                     QStringList{"<joe@x.com>,", "\"ann@y.org\".", "(bob@z.net);", "\tcy@w.io:"},
                     QStringList{"joe@x.com", "ann@y.org", "<bob@z.net>", "cy@w.io", "dan@w.io"},
                     QStringList{"dan@w.io"}, QStringList{"'joe@x.com'", "joe@x.com.au"},
                     QStringList{"joe@x.com.au"}});
    cases.push_back({"lone @ and bare domain keep master", QStringList{"", "@", "@x.com", "joe@"}, addrs,
                     addrs, QStringList{"joe@x.com"}, QStringList{"joe@x.com"}});
    cases.push_back({"quote matches only a quote", QStringList{"o'b@x.com"},
                     QStringList{"o'b@x.com", "ob@x.com", "o''b@x.com"},
                     QStringList{"ob@x.com", "o''b@x.com"}, QStringList{}, QStringList{}});
    cases.push_back({"star, percent and underscore match only themselves",
                     QStringList{"a*@x.com", "a%b@y", "c_d@z"},
                     QStringList{"a*@x.com", "a@x.com", "a%b@y", "axb@y", "c_d@z", "cxd@z"},
                     QStringList{"a@x.com", "axb@y", "cxd@z"}, QStringList{}, QStringList{}});
    cases.push_back({"unicode letters ignore case", QStringList{"jos\u00C9@x.com"},
                     QStringList{"jos\u00E9@x.com", "jose@x.com"}, QStringList{"jose@x.com"}, QStringList{},
                     QStringList{}});
    cases.push_back(
        {"no keys", QStringList{"", ""}, addrs, addrs, QStringList{"joe@x.com"}, QStringList{"joe@x.com"}});
    for (const QString& engine : test::engines())
        for (const Case& c : cases)
            QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QString::fromUtf8(c.name)))
                << engine << c.lines << c.master << c.masterAfter << c.systemEmails << c.systemAfter;
}

void LogReplayTest::cases() {
    QFETCH(QString, engine);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, master);
    QFETCH(QStringList, masterAfter);
    QFETCH(QStringList, systemEmails);
    QFETCH(QStringList, systemAfter);
    std::vector<Message> system;
    for (const QString& e : systemEmails)
        system.push_back({e, QStringLiteral("s")});
    QStringList systemAfterRows;
    for (const QString& e : systemAfter)
        systemAfterRows << e + QStringLiteral("|s");
    const deletionlog::Keys keys = deletionlog::keysOfLines(lines);

    QTemporaryDir dir;
    for (bool fast : {true, false}) {
        auto db = openDb(newLocation(engine, dir, fast ? QStringLiteral("fast") : QStringLiteral("slow")));
        fill(*db, master, system);
        QVERIFY(bool(fast ? replay::apply(*db, keys) : replay::applyOneByOne(*db, keys)));
        QCOMPARE(masterLeft(*db), masterAfter);
        QCOMPARE(systemLeft(*db), systemAfterRows);
    }
}

void LogReplayTest::sameAsOneByOne_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("keyCount");
    QTest::addColumn<int>("padding"); // length of the keys that match nothing
    for (const QString& engine : test::engines()) {
        for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
            QTest::newRow(qPrintable(QStringLiteral("%1: seed %2").arg(engine).arg(seed)))
                << engine << seed << 40 << 5;
        // Enough key bytes that the keys are spread over several automata.
        QTest::newRow(qPrintable(engine + QStringLiteral(": long log"))) << engine << 7u << 5000 << 200;
    }
}

// Random tables and keys: the one-pass replay on each engine deletes exactly
// the rows the statement per key deletes in a database file.
void LogReplayTest::sameAsOneByOne() {
    QFETCH(QString, engine);
    QFETCH(quint32, seed);
    QFETCH(int, keyCount);
    QFETCH(int, padding);
    QRandomGenerator rng(seed);
    QStringList master;
    std::vector<Message> system;
    for (int i = 0; i < 400; ++i)
        master << randomText(rng, 6) + u'@' + randomText(rng, 6);
    for (int i = 0; i < 300; ++i) {
        const int kind = int(rng.bounded(10));
        const QString email = kind < 3 ? master[int(rng.bounded(int(master.size())))] : randomText(rng, 12);
        system.push_back({kind == 3 ? QString() : email, kind == 4 ? QString() : randomText(rng, 16)});
    }
    QStringList lines;
    for (int i = 0; i < keyCount; ++i) {
        const int kind = int(rng.bounded(5));
        if (kind == 0)
            lines << randomText(rng, padding);
        else if (kind == 1)
            lines << wholeAddressKey(rng, master[int(rng.bounded(int(master.size())))]);
        else if (kind == 2)
            lines << addressKeyFrom(rng, master[int(rng.bounded(int(master.size())))]);
        else
            lines << keyFrom(rng, system[size_t(rng.bounded(int(system.size())))].subject);
    }
    const deletionlog::Keys keys = deletionlog::keysOfLines(lines);

    QTemporaryDir dir;
    auto slow = openDb(newLocation(QStringLiteral("sqlite"), dir, QStringLiteral("slow")));
    auto fast = openDb(newLocation(engine, dir, QStringLiteral("fast")));
    fill(*slow, master, system);
    fill(*fast, master, system);
    QCOMPARE(masterLeft(*fast), masterLeft(*slow));
    QCOMPARE(systemLeft(*fast), systemLeft(*slow));
    const QStringList masterBefore = masterLeft(*fast);
    const QStringList systemBefore = systemLeft(*fast);

    QVERIFY(bool(replay::applyOneByOne(*slow, keys)));
    QVERIFY(bool(replay::apply(*fast, keys)));
    QCOMPARE(masterLeft(*fast), masterLeft(*slow));
    QCOMPARE(systemLeft(*fast), systemLeft(*slow));
    // The keys were drawn so that the comparison covers deletions and survivors.
    QVERIFY(masterLeft(*fast).size() < masterBefore.size() && !masterLeft(*fast).isEmpty());
    QVERIFY(systemLeft(*fast).size() < systemBefore.size() && !systemLeft(*fast).isEmpty());
}

// The date line that opens a block is the block's own heading: it deletes
// nothing, so a block that holds only its date line costs no pass over system.
void LogReplayTest::dateLineIsNoKey() {
    QFETCH(QString, engine);
    const QString date = datetimetext::format(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 30)));
    const QStringList block =
        deletionlog::block(date, QStringLiteral("\r\njoe@x.com")).split(QStringLiteral("\r\n"));
    const deletionlog::Keys keys = deletionlog::keysOfLines(block);
    QCOMPARE(keys.all, QStringList{QStringLiteral("joe@x.com")});
    QCOMPARE(deletionlog::keysOfLines({date, QString(), QString(), QString()}).all, QStringList{});
    // A date-like line further down is an ordinary key.
    QCOMPARE(deletionlog::keysOfLines({date, QString(), date}).all, QStringList{date});

    QTemporaryDir dir;
    auto db = openDb(newLocation(engine, dir, QStringLiteral("d")));
    fill(*db, {}, {{QStringLiteral("a@y.org"), QStringLiteral("Meeting ") + date}});
    QVERIFY(bool(replay::apply(*db, keys)));
    QCOMPARE(systemLeft(*db), QStringList{QStringLiteral("a@y.org|Meeting ") + date});
}

// Another program adds the address under another spelling while the replay
// reads master: the replay deletes the rows it read, the new row stays.
void LogReplayTest::rowAddedMeanwhileStays() {
    QFETCH(QString, engine);
    QTemporaryDir dir;
    const QString location = newLocation(engine, dir, QStringLiteral("shared"));
    auto db = openDb(location);
    fill(*db, {QStringLiteral("joe@x.com"), QStringLiteral("ann@y.org")},
         {{QStringLiteral("a@y.org"), QStringLiteral("s")}});
    const qint64 systemRows = 1;
    std::thread other;
    QString added;
    std::atomic<bool> finished = false;
    const Progress progress = [&](qint64 done, qint64) {
        if (done <= systemRows || other.joinable())
            return;
        // Master is being read. The other program's insert ends at once on a
        // server and waits for the replay's commit on a file: give it a moment.
        other = std::thread([&] {
            auto second = Database::open(location);
            added = !second ? second.error().message()
                            : runStatement(**second,
                                           QStringLiteral("INSERT INTO master(email, name) VALUES (?, '')"),
                                           {QStringLiteral("<JOE@x.com>")}, QStringLiteral("add"))
                                  .map([](qint64 n) { return QString::number(n); })
                                  .value_or(QStringLiteral("refused"));
            finished = true;
        });
        for (int i = 0; i < 40 && !finished; ++i)
            QThread::msleep(50);
    };
    const deletionlog::Keys keys = deletionlog::keysOfLines({QStringLiteral("joe@x.com")});
    const donotmail::Entry removal{{}, QStringLiteral("d"), donotmail::DeletionLog, {}, {}};
    qint64 removed = 0;
    const Status applied = replay::apply(*db, keys, &removal, &removed, progress);
    QVERIFY(other.joinable());
    other.join();
    QVERIFY2(bool(applied), qPrintable(applied ? QString() : applied.error().message()));
    QCOMPARE(added, QStringLiteral("1"));
    QCOMPARE(removed, 1);
    QCOMPARE(masterLeft(*db), (QStringList{QStringLiteral("ann@y.org"), QStringLiteral("<JOE@x.com>")}));
}

namespace {
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c;
}

// The plain search the automaton stands for: some key with a wanted flag occurs,
// ASCII letters compared without regard to case.
bool plainSearch(const QList<std::pair<QByteArray, std::uint8_t>>& keys, const QByteArray& text,
                 std::uint8_t wanted) {
    for (const auto& [key, flags] : keys) {
        if (!(flags & wanted) || key.isEmpty())
            continue;
        for (qsizetype i = 0; i + key.size() <= text.size(); ++i) {
            qsizetype j = 0;
            while (j < key.size() && lowerAscii(text[i + j]) == lowerAscii(key[j]))
                ++j;
            if (j == key.size())
                return true;
        }
    }
    return false;
}

KeyMatcher built(const QList<std::pair<QByteArray, std::uint8_t>>& keys) {
    KeyMatcher m;
    for (const auto& [key, flags] : keys)
        m.add(key, flags);
    m.build();
    return m;
}

using Keys = QList<std::pair<QByteArray, std::uint8_t>>;

} // namespace

void LogReplayTest::matcherAsPlainSearch_data() {
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QByteArray>("text");
    const Keys classic = {{"he", 1}, {"she", 1}, {"his", 2}, {"hers", 2}};
    QTest::newRow("overlapping keys, found through a failure link") << classic << QByteArray("ushers");
    QTest::newRow("key only as a suffix of a longer miss") << Keys{{"aab", 1}} << QByteArray("aaab");
    QTest::newRow("key inside a longer key") << Keys{{"abcd", 1}, {"bc", 2}} << QByteArray("xbcx");
    QTest::newRow("one key the prefix of another")
        << Keys{{"ann", 1}, {"ann@example.org", 2}} << QByteArray("ANN@x");
    QTest::newRow("letter case of text and key")
        << Keys{{"Bob@Example.ORG", 1}} << QByteArray("bob@EXAMPLE.org");
    QTest::newRow("non-ASCII only itself") << Keys{{"\xC3\xA4", 1}} << QByteArray("\xC3\x84 and \xC3\xA4");
    QTest::newRow("non-ASCII other case not found") << Keys{{"\xC3\xA4", 1}} << QByteArray("\xC3\x84");
    QTest::newRow("no key at all in the text") << classic << QByteArray("nothing to see");
    QTest::newRow("duplicate keys with other flags") << Keys{{"x@y", 1}, {"X@Y", 2}} << QByteArray("ax@yb");
    QTest::newRow("a key of many children")
        << Keys{{"a1", 1}, {"a2", 1}, {"a3", 1}, {"a4", 1}, {"a5", 1}, {"a6", 1},
                {"a7", 1}, {"a8", 1}, {"a9", 1}, {"az", 2}, {"ay", 2}}
        << QByteArray("xa0aay");
}

void LogReplayTest::matcherAsPlainSearch() {
    QFETCH(Keys, keys);
    QFETCH(QByteArray, text);
    const KeyMatcher m = built(keys);
    const std::string_view view(text.constData(), size_t(text.size()));
    for (std::uint8_t wanted : {std::uint8_t(1), std::uint8_t(2), std::uint8_t(3)})
        QCOMPARE(m.matches(view, wanted), plainSearch(keys, text, wanted));
}

// Seeded keys and texts over a small alphabet, so that keys share prefixes and
// suffixes in every way.
void LogReplayTest::matcherRandomAsPlainSearch() {
    QRandomGenerator rng(31);
    const char alphabet[] = "abAB@.\xC3";
    auto word = [&](int longest) {
        QByteArray w;
        for (int i = 0, n = 1 + int(rng.bounded(longest)); i < n; ++i)
            w += alphabet[rng.bounded(int(sizeof alphabet - 1))];
        return w;
    };
    for (int round = 0; round < 500; ++round) {
        Keys keys;
        for (int k = 0, n = 1 + int(rng.bounded(12)); k < n; ++k)
            keys.append({word(6), std::uint8_t(1 + rng.bounded(2))});
        const KeyMatcher m = built(keys);
        for (int t = 0; t < 20; ++t) {
            const QByteArray text = word(30);
            const std::string_view view(text.constData(), size_t(text.size()));
            for (std::uint8_t wanted : {std::uint8_t(1), std::uint8_t(2)})
                QCOMPARE(m.matches(view, wanted), plainSearch(keys, text, wanted));
        }
    }
}

QTEST_GUILESS_MAIN(LogReplayTest)
#include "test_log_replay.moc"
