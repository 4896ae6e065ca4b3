#pragma once

#include "platform/Error.h"

#include <QElapsedTimer>
#include <functional>
#include <utility>

namespace pelnar {

class Database;

// Groups the inserts of a long row loop in short transactions and shows the
// rows now and then. On SQLite each call of rowStored ends its group: a
// transaction that outgrows the page cache has SQLite spill its pages into
// the write-ahead log before the commit, and the pages every insert changes
// (the table's last leaf, the index pages) are then written and read back
// many times over, which cost a retrieval of large messages a quarter of its
// storing. On PostgreSQL a group ends when the rows are shown. They are shown
// after a second, or after eight times the last showing took, so that showing
// a large selection costs about a tenth of the run at most. A group the engine
// could not keep (a full disk rolls the whole transaction back, or the commit
// fails) is counted as lost, so that a report never names rows that are not
// in the table.
class CommitGroups {
  public:
    // db may be null (the database could not be opened): then nothing is
    // grouped and every row stands on its own. show() is called when a group
    // closes: it shows what is committed so far.
    CommitGroups(Database* db, std::function<void()> show);
    ~CommitGroups();
    CommitGroups(const CommitGroups&) = delete;
    CommitGroups& operator=(const CommitGroups&) = delete;

    // Opens a group unless one is open; index is the loop's position (see first()).
    void begin(qint64 index);
    // Rows went in: the group closes here (on SQLite), and the rows are shown
    // when the time is up. An error when the group was lost.
    [[nodiscard]] Status rowStored(qint64 rows = 1);
    // Closes the open group: an error when it was lost.
    [[nodiscard]] Status commit();
    // Commits and shows; the last call of the loop.
    [[nodiscard]] Status show();

    bool dirty() const { return dirty_; }
    // True once after each showing.
    bool justShown() { return std::exchange(shown_, false); }
    // Rows counted as stored that the engine did not keep, since the last call.
    qint64 takeLost() { return std::exchange(lost_, 0); }
    // The loop position of the first row of the last group.
    qint64 first() const { return first_; }

  private:
    [[nodiscard]] Status lose(qint64 rows, const Error& e);

    Database* db_;
    std::function<void()> show_;
    QElapsedTimer clock_;
    qint64 lastShowMs_ = 0;
    qint64 rows_ = 0, lost_ = 0, first_ = 0;
    bool open_ = false;
    bool dirty_ = false;
    bool shown_ = false;
};

} // namespace pelnar
