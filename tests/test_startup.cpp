#include "app/Kestrane.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SchedulePage.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "support/TestApp.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTabWidget>
#include <QTest>

using namespace pelnar;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartWritesTheTwoDefaults();
    void pagesInOrder();
};

void StartupTest::firstStartWritesTheTwoDefaults() {
    test::TestApp app;
    Kestrane& w = app.window();
    QVERIFY2(app.ui.done(), qPrintable(app.ui.failure()));
    QCOMPARE(app.settings.read(keys::LogFile), app.home.defaultFolder() + QStringLiteral("log.log"));
    QCOMPARE(app.settings.read(keys::Database), app.home.databasePath());
    QSettings ini(app.storage.fileFor(SettingsStore::kApp), QSettings::IniFormat);
    ini.beginGroup(SettingsStore::kSection);
    QCOMPARE(ini.childKeys().size(), 2);
    QCOMPARE(w.properties->Text17->text(), app.home.defaultFolder() + QStringLiteral("log.log"));
    QCOMPARE(w.properties->Text25->text(), app.home.databasePath());
    QCOMPARE(w.schedule->Text18->text(), QStringLiteral("0"));
    QCOMPARE(w.schedule->Text19->text(), QStringLiteral("0"));
    QVERIFY(w.sendMail->Check9->isChecked());
    QCOMPARE(w.SSTab1->currentIndex(), 0);
    QVERIFY(QFile::exists(app.home.databasePath()));
    QCOMPARE(w.Data2->rowSet().columnNames(), QStringList({QStringLiteral("email"), QStringLiteral("name")}));
    QCOMPARE(w.Data1->rowSet().columnCount(), 5);
}

void StartupTest::pagesInOrder() {
    test::TestApp app;
    Kestrane& w = app.window();
    const QStringList expected = {QStringLiteral("View Master Table "), QStringLiteral("Send Mail"),
                                  QStringLiteral("Create Group"),       QStringLiteral("Set Properties /  Log"),
                                  QStringLiteral("Schedule"),           QStringLiteral("About Pelnar"),
                                  QStringLiteral("New Email (System Table)")};
    QCOMPARE(w.SSTab1->count(), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(w.SSTab1->tabText(i), expected[i]);
    QCOMPARE(w.windowTitle(), QStringLiteral("Pelnar"));
}

QTEST_MAIN(StartupTest)
#include "test_startup.moc"
