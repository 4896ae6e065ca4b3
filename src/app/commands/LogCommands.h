#pragma once

#include "intake/deletionroad.h"
#include "platform/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>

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

    // Why the addresses of the log box go, for the next "Read log and delete
    // from database" pressed by hand: the reason its master rows get on the
    // do-not-mail list (none, when the box was written by hand, gives
    // "deletion log") and each address's entry. The filters set it.
    void setPending(intake::Deletions why) { pending_ = std::move(why); }
    // What "Log" and the replay show and tell along the deletion road.
    intake::FilterHooks hooks();
    // The cumulative log (the "log file" setting, else the default) and the batch log.
    QStringList logFiles() const;
    // Refuses a user-named file that is the open database or one of the log files.
    Status checkSaveTarget(const QString& path) const;

private:
    Kestrane& w_;
    // Set when the last "Log" could not write both files: the replay that
    // follows must not apply an older batch log.
    bool logFailed_ = false;
    intake::Deletions pending_;
};

} // namespace pelnar
