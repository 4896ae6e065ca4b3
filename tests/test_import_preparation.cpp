#include "database/Database.h"
#include "importexport/addressimport.h"
#include "support/TestHome.h"
#include "support/tablerows.h"

#include <QSqlQuery>
#include <QTest>

using namespace pelnar;

namespace {

QStringList column(Database& db, const QString& sql) {
    QStringList out;
    QSqlQuery q(db.connection());
    if (!q.exec(sql))
        return {QStringLiteral("<query failed>")};
    while (q.next())
        out << (q.value(0).isNull() ? QStringLiteral("<null>") : q.value(0).toString());
    return out;
}

} // namespace

class ImportPreparationTest : public QObject {
    Q_OBJECT
  private slots:
    void prepare_data();
    void prepare();
    void storeAddsLastPieceFirstAndKeepsWhatMasterHolds();
    void storeIntoImportKeepsRepeats();
};

void ImportPreparationTest::prepare_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("pieces");
    QTest::addColumn<QString>("joined");

    QTest::newRow("export format, one address per line")
        << QStringLiteral("a@x.com\r\nb@y.org\r\nc@z.net\r\n") << QStringList{"a@x.com", "b@y.org", "c@z.net"}
        << QStringLiteral("a@x.com,b@y.org,c@z.net");
    QTest::newRow("header line, then name,address lines")
        << QStringLiteral("Name,Email\r\nAnn,ann@x.com\r\nBob,bob@y.org\r\n")
        << QStringList{"ann@x.com", "bob@y.org"} << QStringLiteral("ann@x.com,bob@y.org");
    QTest::newRow("display name and address split at the space")
        << QStringLiteral("Ann ann@x.com,Ann\r\n") << QStringList{"Ann", "ann@x.com"}
        << QStringLiteral("Ann,ann@x.com");
    QTest::newRow("';' list without spaces stays one piece")
        << QStringLiteral("a@x.com;b@y.org;c@z.net") << QStringList{"a@x.com;b@y.org;c@z.net"}
        << QStringLiteral("a@x.com;b@y.org;c@z.net");
    QTest::newRow("'; ' list gives a piece per address")
        << QStringLiteral("a@x.com; b@y.org; c@z.net\r\n") << QStringList{"a@x.com;", "b@y.org;", "c@z.net"}
        << QStringLiteral("a@x.com;,b@y.org;,c@z.net");
    QTest::newRow("quotes are kept") << QStringLiteral("\"ann@x.com\",\"Ann\"\r\n")
                                     << QStringList{"\"ann@x.com\""} << QStringLiteral("\"ann@x.com\"");
    QTest::newRow("empty lines are dropped")
        << QStringLiteral("a@x.com\r\n\r\n\r\nb@y.org\r\n") << QStringList{"a@x.com", "b@y.org"}
        << QStringLiteral("a@x.com,b@y.org");
    QTest::newRow("no @ at all") << QStringLiteral("Name,Email\r\nnobody here\r\n") << QStringList{}
                                 << QString();
    QTest::newRow("empty file") << QString() << QStringList{} << QString();
    QTest::newRow("one address, no line end")
        << QStringLiteral("a@x.com") << QStringList{"a@x.com"} << QStringLiteral("a@x.com");
    QTest::newRow("duplicates stay for the table to refuse")
        << QStringLiteral("a@x.com\r\na@x.com\r\n") << QStringList{"a@x.com", "a@x.com"}
        << QStringLiteral("a@x.com,a@x.com");
    QTest::newRow("LF and lone CR end lines too")
        << QStringLiteral("a@x.com\nb@y.org\rc@z.net") << QStringList{"a@x.com", "b@y.org", "c@z.net"}
        << QStringLiteral("a@x.com,b@y.org,c@z.net");
    QTest::newRow("edge and doubled spaces leave no empty piece")
        << QStringLiteral("Ann,  ann@x.com \r\n") << QStringList{"ann@x.com"} << QStringLiteral("ann@x.com");
    QTest::newRow("no CSV quoting: a quoted comma cuts, parts without @ are kept")
        << QStringLiteral("x,\"Lee, Ann\" <ann@x.com>\r\n") << QStringList{"Ann\"", "<ann@x.com>"}
        << QStringLiteral("Ann\",<ann@x.com>");
    QTest::newRow("non-ASCII survives")
        << QStringLiteral("Zoë zoë@exämple.de\r\n") << QStringList{"Zoë", "zoë@exämple.de"}
        << QStringLiteral("Zoë,zoë@exämple.de");
}

void ImportPreparationTest::prepare() {
    QFETCH(QString, file);
    QFETCH(QStringList, pieces);
    QFETCH(QString, joined);
    const importexport::PreparedList list(file);
    QCOMPARE(list.pieces(), pieces);
    QCOMPARE(list.joined(), joined);
}

void ImportPreparationTest::storeAddsLastPieceFirstAndKeepsWhatMasterHolds() {
    test::TestHome home;
    auto db = Database::open(home.file(QStringLiteral("store.db")));
    QVERIFY(db);
    test::insertRows(**db, schema::Master, test::kMasterFields,
                     {{QStringLiteral("known@x.com"), QStringLiteral("Kept")}});

    const importexport::PreparedList list(
        QStringLiteral("first@x.com\r\nKNOWN@x.com\r\nsecond@y.org\r\nfirst@x.com\r\nlast@z.net\r\n"));
    auto stored = importexport::storeAddresses(**db, schema::Master, list);
    QVERIFY2(stored, qPrintable(stored ? QString() : stored.error().message()));
    QCOMPARE(stored->added, 3);
    QCOMPARE(stored->skipped, 2);
    QCOMPARE(column(**db, QStringLiteral("SELECT email FROM master ORDER BY rowid")),
             (QStringList{"known@x.com", "last@z.net", "first@x.com", "second@y.org"}));
    QCOMPARE(column(**db, QStringLiteral("SELECT name FROM master ORDER BY rowid")),
             (QStringList{"Kept", "<null>", "<null>", "<null>"}));
}

void ImportPreparationTest::storeIntoImportKeepsRepeats() {
    test::TestHome home;
    auto db = Database::open(home.file(QStringLiteral("store.db")));
    QVERIFY(db);
    const importexport::PreparedList list(QStringLiteral("a@x.com,a@x.com,b@y.org"));
    auto stored = importexport::storeAddresses(**db, schema::Import, list);
    QVERIFY(stored);
    QCOMPARE(column(**db, QStringLiteral("SELECT email FROM import ORDER BY rowid")),
             (QStringList{"b@y.org", "a@x.com", "a@x.com"}));
}

QTEST_GUILESS_MAIN(ImportPreparationTest)
#include "test_import_preparation.moc"
