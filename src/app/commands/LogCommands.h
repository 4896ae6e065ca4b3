#pragma once

#include "database/DoNotMail.h"
#include "platform/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QPlainTextEdit;

namespace pelnar {

class Kestrane;

// The deletion log: "Log", "Read log and delete from database", "View Log", "Clear Log", "Set Log Path".
class LogCommands : public QObject {
    Q_OBJECT
public:
    explicit LogCommands(Kestrane& window);
    void Command1_Click();  // "Log"
    void Command10_Click(); // "Read log and delete from database"
    void Command38_Click(); // "View Log"
    void Command39_Click(); // "Clear Log"
    void Command40_Click(); // "Set Log Path"

    // The text of a multi-line box with CRLF line ends, and back. The box keeps
    // its lines; the files and the deletion list use CRLF.
    static QString boxText(const QPlainTextEdit* box);
    static void setBoxText(QPlainTextEdit* box, const QString& text);

    // Why the addresses of the log box are removed ("returned mail", the
    // subject heading): the next replay puts the master rows it deletes on the
    // do-not-mail list with this reason. A replay without one (the box written
    // by hand) gives "deletion log".
    void setRemovalReason(const QString& reason) { removalReason_ = reason; }
    // Why each address of the next block goes (a bounce's class, status and
    // words): after the replay they are the do-not-mail entries of those addresses.
    void setRemovalDetails(std::vector<donotmail::Entry> entries) { removalDetails_ = std::move(entries); }
    // Master rows the replays deleted since the last call.
    qint64 takeRemovedCount() { return std::exchange(removedFromMaster_, 0); }
    // The cumulative log (the "log file" setting, else the default) and the batch log.
    QStringList logFiles() const;
    // True when the last "Log" or "Read log and delete from database" failed
    // (and told the user so): the command that pressed them does not report success.
    bool failed() const { return logFailed_ || replayFailed_; }

    // Refuses a user-named file that is the open database or one of the log files.
    [[nodiscard]] Status checkSaveTarget(const QString& path) const;

private:
    Kestrane& w_;
    // Set when the last "Log" could not write both files: the replay that
    // follows must not apply an older batch log.
    bool logFailed_ = false;
    QString removalReason_;
    std::vector<donotmail::Entry> removalDetails_;
    qint64 removedFromMaster_ = 0;
    bool replayFailed_ = false; // the last replay deleted nothing or only part
};

} // namespace pelnar
