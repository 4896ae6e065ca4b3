#include "support/TestApp.h"

#include "platform/paths.h"
#include "support/PostgresServer.h"

#include <QTest>

namespace pelnar::test {

TestApp::TestApp()
    : storage(paths::configFolder()), settings(storage), mail(paths::configFolder(), nullptr) {}

TestApp::~TestApp() {
    window_.reset();
}

Kestrane& TestApp::window() {
    if (!window_)
        window_ = std::make_unique<Kestrane>(Services{settings, ui, mail, clock});
    return *window_;
}

void TestApp::useEngine(const QString& engine) {
    const QString location = newDatabaseLocation(engine, home);
    QVERIFY2(!location.isEmpty(), "no database for the engine");
    QVERIFY(settings.write(keys::Database, location));
}

QString TestApp::database() {
    return settings.read(keys::Database, home.databasePath());
}

} // namespace pelnar::test
