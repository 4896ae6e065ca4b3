#pragma once

#include <QObject>
#include <QString>

namespace pelnar {

class Kestrane;

// File > "Backup database" and File > "Restore…": a consistent copy of the
// open database made while the program runs, and the list replaced from such
// a copy after a question, the list it replaces kept as a dated copy.
class BackupCommands : public QObject {
    Q_OBJECT
  public:
    explicit BackupCommands(Kestrane& window);

    void Backup_Click();
    void Restore_Click();

    // Pages copied between two looks at the window (tests make it small).
    void setPagesPerStep(int pages) { pagesPerStep_ = pages; }

  private:
    QString databasePath() const;
    void showProgress(const QString& doing, int percent);

    Kestrane& w_;
    int pagesPerStep_ = 1024;
};

} // namespace pelnar
