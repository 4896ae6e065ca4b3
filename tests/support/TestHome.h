#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace pelnar::test {

// A temporary home for one test: HOME and XDG_CONFIG_HOME point into a fresh
// folder, so settings, the default folder and the database never touch the
// user's files. The environment is restored on destruction.
class TestHome {
  public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return dir_.path(); }
    QString defaultFolder() const; // <home>/Pelnar/
    QString configFolder() const;  // <home>/.config/Torvane
    QString databasePath() const;  // <home>/Pelnar/Pelnar.db
    QString file(const QString& name) const { return dir_.path() + u'/' + name; }

  private:
    QTemporaryDir dir_;
    QByteArray oldHome_, oldConfig_;
    bool hadConfig_ = false;
};

} // namespace pelnar::test
