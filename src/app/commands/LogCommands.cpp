#include "app/commands/LogCommands.h"

#include "app/Kestrane.h"
#include "app/commands/FilterCommands.h"
#include "app/PleaseWait.h"
#include "app/ProgressShown.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "database/DoNotMail.h"
#include "intake/DeletionLog.h"
#include "intake/Replay.h"
#include "platform/Clock.h"
#include "platform/Ui.h"
#include "platform/datetimetext.h"
#include "platform/filesafety.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "settings/SettingsStore.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pelnar {

namespace {
// What the log box can hold for "View Log"; a larger file is refused.
constexpr qint64 kViewLimit = qint64(64) << 20;
} // namespace

LogCommands::LogCommands(Kestrane& window) : QObject(&window), w_(window) {
    PropertiesPage* p = w_.properties;
    connect(p->Command1, &QPushButton::clicked, this, &LogCommands::Command1_Click);
    connect(p->Command10, &QPushButton::clicked, this, &LogCommands::Command10_Click);
    connect(p->Command38, &QPushButton::clicked, this, &LogCommands::Command38_Click);
    connect(p->Command39, &QPushButton::clicked, this, &LogCommands::Command39_Click);
    connect(p->Command40, &QPushButton::clicked, this, &LogCommands::Command40_Click);
}

QString LogCommands::boxText(const QPlainTextEdit* box) {
    QString text = box->toPlainText();
    text.replace(u'\n', QStringLiteral("\r\n"));
    return text;
}

void LogCommands::setBoxText(QPlainTextEdit* box, const QString& text) { box->setPlainText(text); }

QStringList LogCommands::logFiles() const { return w_.services().settings.logFiles(); }

Status LogCommands::checkSaveTarget(const QString& path) const {
    return filesafety::checkWritable(path, logFiles());
}

void LogCommands::Command1_Click() {
    Services& s = w_.services();
    w_.pleaseWait->open();
    const QString box = boxText(w_.properties->Text27);
    const QStringList logs = logFiles();
    const QString& cumulative = logs[0];
    const QString& batch = logs[1];
    const QString block = deletionlog::block(datetimetext::format(s.clock.now()), box);

    // The batch log first: when it cannot be written nothing is deleted, so the
    // cumulative log must not get the block either. Both are on the disk
    // (synced) before the replay deletes anything.
    Status written = filesafety::checkWritable(cumulative, {batch});
    if (written)
        written = filesafety::checkWritable(batch, {cumulative});
    if (written)
        written = textfile::writeText(batch, block);
    if (written)
        written = textfile::appendText(cumulative, block);
    logFailed_ = !written;
    if (logFailed_ && !filesafety::sameFile(batch, cumulative) && !filesafety::isOpenDatabaseFile(batch))
        QFile::remove(batch); // never leave an older block for the replay
    w_.pleaseWait->close();
    if (logFailed_)
        s.ui.tell(QStringLiteral("The deletion log could not be written, so nothing will be deleted. %1")
                      .arg(written.error().message()),
                  Icon::Exclamation);
}

void LogCommands::Command10_Click() {
    Services& s = w_.services();
    replayFailed_ = false;
    if (logFailed_) {
        removalReason_.clear();
        return; // "Log" has told the user; an older batch log must not be applied
    }
    const QString batch = paths::systemLogPath();
    // Our own file: stray NULs do not stop the replay (the keys are clean).
    auto lines = textfile::readLines(batch, qint64(1) << 30, textfile::Nuls::Kept);
    if (!lines) {
        replayFailed_ = true;
        s.ui.tell(QStringLiteral("The batch log %1 could not be read, so nothing was deleted. %2")
                      .arg(batch, lines.error().message()),
                  Icon::Exclamation);
        return;
    }
    auto db = w_.Data1->database();
    s.ui.yield();
    w_.pleaseWait->open();
    s.ui.yield();
    setBoxText(w_.properties->Text27, lines->isEmpty() ? QString() : deletionlog::clean(lines->last()));
    QString reason = std::exchange(removalReason_, QString());
    std::vector<donotmail::Entry> details = std::exchange(removalDetails_, {});
    const donotmail::Entry removal{QString(), datetimetext::format(s.clock.now()),
                                   reason.isEmpty() ? donotmail::DeletionLog : reason, QString(),
                                   deletionlog::clean(lines->join(textfile::crlf)).trimmed()};
    qint64 removed = 0;
    Status deleted = db ? replay::apply(**db, deletionlog::keysOfLines(*lines), &removal, &removed,
                                        w_.statusProgress->part(1, 2))
                        : Status(tl::unexpected(db.error()));
    removedFromMaster_ += removed;
    if (deleted && !details.empty()) {
        for (donotmail::Entry& e : details) {
            e.date = removal.date;
            e.block = removal.block;
        }
        deleted = donotmail::add(**db, details);
    }

    // The clicked address may be gone now; what the user typed stays.
    w_.master->Text2->clear();
    w_.filters->clearFilledBoxes();
    w_.pleaseWait->close();
    replayFailed_ = !deleted;
    if (!deleted)
        s.ui.tell(QStringLiteral("The logged rows could not be deleted: %1").arg(deleted.error().message()),
                  Icon::Exclamation);
}

void LogCommands::Command38_Click() {
    Services& s = w_.services();
    QPlainTextEdit* box = w_.properties->Text27;
    box->clear();
    // The log is shown with its NULs marked, not refused for them.
    auto lines = textfile::readLines(w_.properties->Text17->text(), kViewLimit, textfile::Nuls::Kept);
    if (!lines) {
        s.ui.tell(QStringLiteral("The File is too big or not at the default location (or of default name) of ") +
                      paths::defaultFolder() + QStringLiteral("pelnar.log"),
                  Icon::Stop);
        return;
    }
    setBoxText(box, deletionlog::viewText(*lines));
}

void LogCommands::Command39_Click() {
    Services& s = w_.services();
    if (s.ui.ask(QStringLiteral("This will permanently delete the log file contents. Are you sure?"),
                 Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    QPlainTextEdit* box = w_.properties->Text27;
    box->clear();
    const QString log = w_.properties->Text17->text();
    Status written = filesafety::checkWritable(log, {paths::systemLogPath()});
    if (written)
        written = textfile::writeText(log, boxText(box) + textfile::crlf);
    if (!written) {
        s.ui.tell(QStringLiteral("The log file could not be cleared. %1").arg(written.error().message()),
                  Icon::Exclamation);
        return;
    }
    s.ui.tell(QStringLiteral("The log file contents have been permanently deleted"), Icon::Exclamation);
}

void LogCommands::Command40_Click() {
    Services& s = w_.services();
    if (s.ui.ask(QStringLiteral("This will change the path to the log file. Do you wish to proceed?"),
                 Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    // The log may be a file that "Log" makes later.
    const std::optional<QString> path = s.ui.openOrNewFile(QString(), QString());
    if (!path || path->isEmpty()) {
        s.ui.tell(QStringLiteral("You must give the path to the log file."), Icon::Exclamation);
        return;
    }
    // "Log" appends to the file: a picture or a document is not taken.
    Status target = filesafety::checkWritable(*path, {paths::systemLogPath()});
    if (target)
        target = textfile::checkText(*path);
    if (!target) {
        s.ui.tell(target.error().message(), Icon::Exclamation);
        return;
    }
    if (Status stored = s.settings.write(keys::LogFile, *path); !stored) {
        s.ui.tell(stored.error().message(), Icon::Exclamation);
        return;
    }
    w_.properties->Text17->setText(*path);
    s.ui.tell(QStringLiteral("The log file path has been changed"), Icon::Information);
}

} // namespace pelnar
