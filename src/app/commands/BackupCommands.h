#pragma once

#include "app/commands/CommandParts.h"

#include <QObject>
#include <QString>

namespace pelnar {

// File > "Backup database" and File > "Restore…": a consistent copy of the
// open database made while the program runs, and the list replaced from such
// a copy after a question, the list it replaces kept as a dated copy.
class BackupCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        DataView* Data2;
        QAction* Backup;  // menu item "Backup database"
        QAction* Restore; // menu item "Restore…"
        PleaseWait* pleaseWait;
        ResultLine* resultLine;
        RefreshView refreshView;
    };
    BackupCommands(const Parts& parts, QObject* parent);

    void Backup_Click();
    void Restore_Click();

    // Pages copied between two looks at the window (tests make it small).
    void setPagesPerStep(int pages) { pagesPerStep_ = pages; }

  private:
    QString databasePath() const;
    void showProgress(const QString& doing, int percent);

    Parts p_;
    int pagesPerStep_ = 1024;
};

} // namespace pelnar
