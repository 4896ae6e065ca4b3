#pragma once

#include "app/support.h"
#include "database/DoNotMail.h"
#include "database/MasterTable.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QModelIndex;

namespace pelnar {

class Kestrane;
class LargeScreen;
struct Error;

// The commands of tabs "View Master Table " and "New Email (System Table)" and the hidden copy Command11.
class TableCommands : public QObject {
    Q_OBJECT
  public:
    explicit TableCommands(Kestrane& window);
    ~TableCommands() override;

    // Tab "View Master Table "
    void Command44_Click(); // "Add To Master"
    void Command11_Click(); // hidden: copy system into master
    void cmdADD_Click();    // "Add"
    void MSFlexGrid5_Click(const QModelIndex& cell);
    void MSFlexGrid5_HeaderClick(int column);
    void Command21_Click();      // "Change"
    void Command19_Click();      // "Search Email"
    void Command37_Click();      // "Search Name"
    void Command20_Click();      // master "Refresh"
    void Command36_Click();      // "Count"
    void Command33_Click();      // "Sort"
    void Command43_Click();      // "Delete A Record"
    void Command42_Click();      // "Delete All Records"
    void cmdLargeScreen_Click(); // "View Large Screen"

    // Tab "New Email (System Table)"
    void Command25_Click(); // "Search"
    void Command28_Click(); // system "Refresh"
    void Command45_Click(); // "Delete All"

    LargeScreen* largeScreen() const { return large_.get(); }

    // Copies the senders of the system rows from fromRowId on (0: all) into
    // master, leaving out the do-not-mail list; nothing when it failed (told).
    std::optional<MasterCopy> copyIntoMaster(qint64 fromRowId);

  private:
    // False when the address is on the do-not-mail list and the user keeps it there.
    bool mayPutBack(const QString& address);
    void searchMaster(const QString& field, const QString& text, bool supportMessage);
    void tellFailure(const QString& what, const Error& error);
    void selectFirstCellAfterReset();
    Kestrane& w_;
    std::unique_ptr<LargeScreen> large_;
};

namespace tabletexts {
inline const QString AskReadWholeInboxAgain =
    QStringLiteral("Should the next \"Get Emails\" read the whole Inbox again? Click No to read only mail that has not "
                   "been stored before.");
// Asked before "Add" or "Change" puts back an address of the do-not-mail list.
QString askPutBack(const donotmail::Entry& entry);
} // namespace tabletexts

} // namespace pelnar
