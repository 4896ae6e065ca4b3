#pragma once

#include "app/commands/CommandParts.h"
#include "app/support.h"
#include "database/donotmail.h"
#include "database/mastertable.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QModelIndex;
class QTimer;

namespace pelnar {

class LargeScreen;
class BackgroundQuery;
class RowSet;
struct Error;
struct Query;

// The commands of tabs "View Master Table " and "New Email (System Table)" and the hidden copy Command11.
class TableCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        DataView* Data2;
        AboutPage* about;
        MasterPage* master;
        SendMailPage* sendMail;
        SystemPage* systemPage;
        GridModel* grid5;
        PleaseWait* pleaseWait;
        ResultLine* resultLine;
        RefreshView refreshView;
        QWidget* window; // the large screen opens over it
    };
    TableCommands(const Parts& parts, QObject* parent);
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
    // Then shows master afresh, unless the caller does that itself later.
    enum class ShowMaster { Now, Later };
    std::optional<MasterCopy> copyIntoMaster(qint64 fromRowId, ShowMaster show = ShowMaster::Now);

    // Search as you type in "Search Email" (Text23) and "Search Name" (Text16):
    // a short pause after the last key, then the query runs off the window's
    // thread; the next key interrupts it. The buttons still search and ask.
    static constexpr int kTypingPauseMs = 250;
    void searchTyped(const QString& field, const QString& text);
    bool typedSearchBusy() const;

  private:
    // False when the address is on the do-not-mail list and the user keeps it there.
    bool mayPutBack(const QString& address);
    void searchMaster(const QString& field, const QString& text, bool supportMessage);
    void tellFailure(const QString& what, const Error& error);
    void selectFirstCellAfterReset();
    void runTypedSearch();
    void showTypedRows(const Query& query, const std::shared_ptr<RowSet>& rows);
    void sortByHeader(int column);
    Parts p_;
    QTimer* typing_; // the pause after a typed search letter before the search runs
    BackgroundQuery* search_;
    QString typedField_, typedText_;
    bool showingTyped_ = false;
    int sortColumn_ = -1; // the column the last header click sorted; -1: the row set's order
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::unique_ptr<LargeScreen> large_;
};

namespace tabletexts {
inline const QString AskReadWholeInboxAgain = QStringLiteral(
    "Should the next \"Get Emails\" read the whole Inbox again? Click No to read only mail that has not "
    "been stored before.");
// Asked before "Add" or "Change" puts back an address of the do-not-mail list.
QString askPutBack(const donotmail::Entry& entry);
} // namespace tabletexts

} // namespace pelnar
