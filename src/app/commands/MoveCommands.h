#pragma once

#include "app/commands/CommandParts.h"

#include <QObject>
#include <QString>
#include <optional>

namespace pelnar {

// File > "Move list to another database…": the whole list copied from the
// SQLite file in use to a PostgreSQL database, or from the PostgreSQL database
// in use to a new SQLite file, with the count at the end; then, if the user
// wants, the program uses the new database from then on. The list in use is
// only read.
class MoveCommands : public QObject {
    Q_OBJECT
  public:
    // What the command reaches of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        DataView* Data2;
        QAction* MoveList;
        PropertiesPage* properties;
        PleaseWait* pleaseWait;
        ResultLine* resultLine;
        StatusProgress* statusProgress;
        RefreshView refreshView;
    };
    MoveCommands(const Parts& parts, QObject* parent);

    void MoveList_Click();

  private:
    // Where the list goes: asked of the user; nothing when cancelled or refused.
    std::optional<QString> askTarget(const QString& source);
    void useDatabase(const QString& location);

    Parts p_;
};

} // namespace pelnar
