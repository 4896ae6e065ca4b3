#pragma once

#include "app/commands/CommandParts.h"
#include "intake/deletionroad.h"
#include "platform/Error.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <utility>

class QPlainTextEdit;

namespace pelnar {

// The deletion log: "Log", "Read log and delete from database", "View Log", "Clear Log", "Set Log Path".
class LogCommands : public QObject {
    Q_OBJECT
  public:
    // What the commands reach of the window.
    struct Parts {
        Services& services;
        DataView* Data1;
        MasterPage* master;
        PropertiesPage* properties;
        PleaseWait* pleaseWait;
        StatusProgress* statusProgress;
    };
    LogCommands(const Parts& parts, QObject* parent);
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
    [[nodiscard]] Status checkSaveTarget(const QString& path) const;

  signals:
    // A replay has deleted what the batch log names (or tried to): the boxes
    // the filters filled may go.
    void replayed();

  private:
    Parts p_;
    // Set when the last "Log" could not write both files: the replay that
    // follows must not apply an older batch log.
    bool logFailed_ = false;
    intake::Deletions pending_;
};

} // namespace pelnar
