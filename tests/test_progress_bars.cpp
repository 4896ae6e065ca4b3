#include "app/Kestrane.h"
#include "app/ProgressShown.h"
#include "app/pages/PropertiesPage.h"
#include "database/Database.h"
#include "platform/Progress.h"
#include "platform/paths.h"
#include "support/TestApp.h"

#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <algorithm>

using namespace pelnar;

namespace {

// What a bar showed while a command ran: every value it took, and whether it
// could be seen at each move.
struct BarRecord {
    QList<int> values;
    bool hiddenWhileMoving = false;

    explicit BarRecord(QProgressBar* bar) {
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [this, bar](int value) {
            values << value;
            if (value > 0 && bar->isHidden())
                hiddenWhileMoving = true;
        });
    }
    // The values strictly between the start and the end, each once.
    QList<int> intermediate() const {
        QList<int> out;
        for (int v : values)
            if (v > 0 && v < 100 && !out.contains(v))
                out << v;
        return out;
    }
    // Up to the last move the bar never went back.
    bool forwardOnly() const {
        for (qsizetype i = 1; i + 1 < values.size(); ++i)
            if (values[i] < values[i - 1])
                return false;
        return true;
    }
};

// Checks a record of a long command: it went through several values on its
// way to 100 and stood at `end` afterwards.
void verifyMoved(const BarRecord& r, QProgressBar* bar, int end) {
    QVERIFY2(r.intermediate().size() >= 3, qPrintable(QStringLiteral("values: %1").arg(
                                                 [&] {
                                                     QStringList s;
                                                     for (int v : r.values)
                                                         s << QString::number(v);
                                                     return s.join(u' ');
                                                 }())));
    QVERIFY(r.values.contains(100));
    QVERIFY(r.forwardOnly());
    QVERIFY(!r.hiddenWhileMoving);
    QCOMPARE(bar->value(), end);
}

const QString kFailure = QStringLiteral("MAIL DELIVERY FAILURE");

QString returnedText(const QString& address) {
    return QStringLiteral("This message was created automatically by mail delivery software.\r\n\r\n"
                          "Your message to <%1> could not be delivered.\r\n"
                          "The mail server said: 550 5.1.1 User unknown.\r\n")
        .arg(address);
}

// `count` returned messages for addresses of master, and `count` messages of
// senders that the subject heading "WIN A PRIZE" removes, also in master.
void fillForFilters(const QString& path, int count) {
    paths::defaultFolder();
    auto db = Database::open(path);
    QVERIFY(db.has_value());
    QSqlQuery q((*db)->connection());
    QVERIFY(q.exec(QStringLiteral("BEGIN")));
    QSqlQuery m((*db)->connection());
    m.prepare(QStringLiteral("INSERT INTO master(email, name) VALUES (?, '')"));
    QSqlQuery s((*db)->connection());
    s.prepare(QStringLiteral("INSERT INTO system(email, name, subject, date, text) VALUES (?, ?, ?, '', ?)"));
    for (int i = 0; i < count; ++i) {
        const QString failed = QStringLiteral("user%1@customer.example").arg(i);
        const QString promo = QStringLiteral("promo%1@spam.example").arg(i);
        for (const QString& e : {failed, promo}) {
            m.addBindValue(e);
            QVERIFY(m.exec());
        }
        for (const auto& [from, subject, text] :
             {std::tuple{QStringLiteral("mailer-daemon@isp.example"), kFailure, returnedText(failed)},
              std::tuple{promo, QStringLiteral("WIN A PRIZE"), QStringLiteral("Click here\r\n")}}) {
            s.addBindValue(from);
            s.addBindValue(from);
            s.addBindValue(subject);
            s.addBindValue(text);
            QVERIFY(s.exec());
        }
    }
    QVERIFY(q.exec(QStringLiteral("COMMIT")));
}

qint64 masterRows(test::TestApp& app) {
    auto db = Database::open(app.home.databasePath());
    QSqlQuery q((*db)->connection());
    q.exec(QStringLiteral("SELECT count(*) FROM master"));
    return q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

class ProgressBarsTest : public QObject {
    Q_OBJECT
private slots:
    void percentSteps();
    void partsOfAWhole();
    void filterRunMovesTheStatusBar_data();
    void filterRunMovesTheStatusBar();
};

// A million rows reported one by one reach the bar as 101 steps, forward only.
void ProgressBarsTest::percentSteps() {
    QList<int> shown;
    const Progress p = inPercentSteps([&](int percent) { shown << percent; });
    const qint64 total = 1000000;
    for (qint64 i = 0; i <= total; ++i)
        p(i, total);
    p(10, total); // a late, smaller report changes nothing
    QCOMPARE(shown.size(), 101);
    QCOMPARE(shown.first(), 0);
    QCOMPARE(shown.last(), 100);
    QCOMPARE(progressPercent(5, 0), 0);
    QCOMPARE(progressPercent(7, 5), 100);
}

// Two steps of one command move one bar once: the first to half way, the second on to the end.
void ProgressBarsTest::partsOfAWhole() {
    QList<int> shown;
    const Progress whole = inPercentSteps([&](int percent) { shown << percent; });
    const Progress first = partOf(whole, 0, 2), second = partOf(whole, 1, 2);
    for (int i = 0; i <= 4; ++i)
        first(i, 4);
    for (int i = 0; i <= 10; ++i)
        second(i, 10);
    QCOMPARE(shown, (QList<int>{0, 12, 25, 37, 50, 55, 60, 65, 70, 75, 80, 85, 90, 95, 100}));
    QVERIFY(!partOf(Progress(), 0, 2)); // nobody watching: nothing to call
}

void ProgressBarsTest::filterRunMovesTheStatusBar_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<bool>("plainScan");
    QTest::newRow("Filter, precise reading") << "cmdFilterit" << "Filter" << kFailure << false;
    QTest::newRow("Filter1, plain scan") << "Command58" << "Filter1" << kFailure << true;
    QTest::newRow("Delete") << "cmdDel" << "Delete" << "WIN A PRIZE" << false;
}

// The filter runs of tab "Set Properties /  Log" have no bar on their page:
// the status bar's bar shows while they read the mail and delete, and hides
// when they end.
void ProgressBarsTest::filterRunMovesTheStatusBar() {
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(QString, heading);
    QFETCH(bool, plainScan);

    const int count = 1500;
    test::TestApp app;
    fillForFilters(app.home.databasePath(), count);
    app.settings.write(key, heading);
    if (plainScan)
        app.settings.write(keys::PlainScan, QStringLiteral("yes"));
    Kestrane& w = app.window();
    QProgressBar* bar = w.statusProgress;
    QVERIFY(bar->isHidden());
    const BarRecord record(bar);
    app.ui.expectTell(QStringLiteral("Finished!"));
    w.properties->findChild<QPushButton*>(button)->click();
    QVERIFY2(app.ui.done(), qPrintable(app.ui.failure()));

    verifyMoved(record, bar, 0);
    // Both steps move it: the reading up to half way, the deletions from there.
    const QList<int> between = record.intermediate();
    QVERIFY(std::any_of(between.begin(), between.end(), [](int v) { return v < 50; }));
    QVERIFY(std::any_of(between.begin(), between.end(), [](int v) { return v > 50; }));
    QVERIFY(bar->isHidden());
    QVERIFY(!w.statusProgress->running());
    QCOMPARE(masterRows(app), 2 * count - count); // the run did its work
}

QTEST_MAIN(ProgressBarsTest)
#include "test_progress_bars.moc"
