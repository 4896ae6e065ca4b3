#include "platform/SettingsStorage.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"
#include "support/TestHome.h"

#include <QSettings>
#include <QTest>

using namespace pelnar;

namespace {

// The keys of the program's section (in any spelling) as the file holds them.
QStringList storedKeys(const SettingsStorage& storage) {
    QSettings ini(storage.fileFor(SettingsStore::kApp), QSettings::IniFormat);
    QStringList keys;
    for (const QString& group : ini.childGroups()) {
        if (group.compare(SettingsStore::kSection, Qt::CaseInsensitive) != 0)
            continue;
        ini.beginGroup(group);
        keys += ini.childKeys();
        ini.endGroup();
    }
    keys.sort();
    return keys;
}

} // namespace

class SettingsTest : public QObject {
    Q_OBJECT
  private slots:
    void namesMatchRegardlessOfCase_data();
    void namesMatchRegardlessOfCase();
    void valuesStayAsWritten_data();
    void valuesStayAsWritten();
    void startupDefaultsOnlyWhenEmpty_data();
    void startupDefaultsOnlyWhenEmpty();
    void deletingAMissingKeyChangesNothing();
};

void SettingsTest::namesMatchRegardlessOfCase_data() {
    QTest::addColumn<QStringList>("written"); // app, section, key
    QTest::addColumn<QStringList>("read");
    QTest::newRow("profile") << QStringList{"Torvane", "eAPP", "Profile"}
                             << QStringList{"torvane", "eapp", "profile"};
    QTest::newRow("other way") << QStringList{"torvane", "eapp", "profile"}
                               << QStringList{"Torvane", "eAPP", "Profile"};
    QTest::newRow("key with blank") << QStringList{"Torvane", "eAPP", "Get ISP"}
                                    << QStringList{"TORVANE", "EAPP", "get isp"};
}

void SettingsTest::namesMatchRegardlessOfCase() {
    QFETCH(QStringList, written);
    QFETCH(QStringList, read);
    test::TestHome home;
    SettingsStorage storage(platform::configFolder());
    SettingsStore store(storage);
    QVERIFY(store.write(written[0], written[1], written[2], QStringLiteral("first")));
    QCOMPARE(store.read(read[0], read[1], read[2]), QStringLiteral("first"));
    // Writing under the other spelling replaces the same value, in another run too.
    QVERIFY(store.write(read[0], read[1], read[2], QStringLiteral("second")));
    SettingsStorage again(platform::configFolder());
    SettingsStore store2(again);
    QCOMPARE(store2.read(written[0], written[1], written[2]), QStringLiteral("second"));
    QCOMPARE(storedKeys(again), QStringList{written[2]});
    QVERIFY(store2.remove(read[0], read[1], read[2]));
    QCOMPARE(store.read(written[0], written[1], written[2], QStringLiteral("0")), QStringLiteral("0"));
}

void SettingsTest::valuesStayAsWritten_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("empty") << QString("");
    QTest::newRow("blanks kept") << QString("  Returned mail  ");
    QTest::newRow("windows path") << QString("c:\\Pelnar\\log.log");
    QTest::newRow("comma") << QString("Undeliverable, returned");
    QTest::newRow("comma without blank") << QString("a,b");
    QTest::newRow("quotes") << QString("\"quoted\" and 'single'");
    QTest::newRow("ini characters") << QString("; not a comment = [x] # y");
    QTest::newRow("at sign first") << QString("@Variant(1)");
    QTest::newRow("yes") << QString("yes");
    QTest::newRow("true") << QString("true");
    QTest::newRow("number") << QString("007");
    QTest::newRow("unicode") << QString("Unzustellbar: Rücksendung €");
    QTest::newRow("line break") << QString("one\r\ntwo");
}

void SettingsTest::valuesStayAsWritten() {
    QFETCH(QString, value);
    test::TestHome home;
    {
        SettingsStorage storage(platform::configFolder());
        QVERIFY(SettingsStore(storage).write(keys::Filter, value));
    }
    SettingsStorage storage(platform::configFolder());
    SettingsStore store(storage);
    const QString read = store.read(keys::Filter, QStringLiteral("missing"));
    QCOMPARE(read, value);
}

void SettingsTest::startupDefaultsOnlyWhenEmpty_data() {
    QTest::addColumn<QString>("logFile"); // null: never written
    QTest::addColumn<QString>("database");
    QTest::addColumn<bool>("logDefault"); // expect the default afterwards
    QTest::addColumn<bool>("databaseDefault");
    QTest::newRow("empty store") << QString() << QString() << true << true;
    QTest::newRow("empty texts") << QString("") << QString("") << true << true;
    QTest::newRow("both set") << QString("/var/log/x.log") << QString("/data/Pelnar.DB") << false << false;
    QTest::newRow("only database set") << QString() << QString(" ") << true << false;
}

void SettingsTest::startupDefaultsOnlyWhenEmpty() {
    QFETCH(QString, logFile);
    QFETCH(QString, database);
    QFETCH(bool, logDefault);
    QFETCH(bool, databaseDefault);
    test::TestHome home;
    SettingsStorage storage(platform::configFolder());
    SettingsStore store(storage);
    if (!logFile.isNull())
        QVERIFY(store.write(keys::LogFile, logFile));
    if (!database.isNull())
        QVERIFY(store.write(keys::Database, database));
    QVERIFY(store.writeStartupDefaults());
    QCOMPARE(store.read(keys::LogFile),
             logDefault ? home.defaultFolder() + QStringLiteral("log.log") : logFile);
    QCOMPARE(store.read(keys::Database), databaseDefault ? home.databasePath() : database);
    QCOMPARE(storedKeys(storage), QStringList({keys::Database, keys::LogFile}));
}

void SettingsTest::deletingAMissingKeyChangesNothing() {
    test::TestHome home;
    SettingsStorage storage(platform::configFolder());
    SettingsStore store(storage);
    QVERIFY(store.remove(keys::Profile)); // nothing stored at all
    QVERIFY(store.write(keys::Database, QStringLiteral("/x/Pelnar.db")));
    QVERIFY(store.remove(keys::Profile));
    QVERIFY(store.remove(QStringLiteral("torvane"), QStringLiteral("eapp"), QStringLiteral("get subject")));
    QCOMPARE(storedKeys(storage), QStringList({keys::Database}));
    QCOMPARE(store.read(keys::Database), QStringLiteral("/x/Pelnar.db"));
    QCOMPARE(store.read(keys::Profile), QString());
    QVERIFY(!store.isSet(keys::Profile));
}

QTEST_MAIN(SettingsTest)
#include "test_settings.moc"
