#include "app/commands/LogCommands.h"

#include "app/PleaseWait.h"
#include "app/StatusProgress.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "intake/deletionlog.h"
#include "platform/Ui.h"
#include "platform/filesafety.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "settings/SettingsStore.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pelnar {

namespace {
// What the log box can hold for "View Log"; a larger file is refused.
constexpr qint64 kViewLimit = qint64(64) << 20;
} // namespace

LogCommands::LogCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    PropertiesPage* p = p_.properties;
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

void LogCommands::setBoxText(QPlainTextEdit* box, const QString& text) {
    box->setPlainText(text);
}

QStringList LogCommands::logFiles() const {
    return p_.services.settings.logFiles();
}

Status LogCommands::checkSaveTarget(const QString& path) const {
    return platform::checkWritable(path, logFiles());
}

intake::FilterHooks LogCommands::hooks() {
    intake::FilterHooks h;
    h.logging = [this] { p_.pleaseWait->open(); };
    h.deleting = p_.statusProgress->part(1, 2);
    h.logged = [this](const Status& written) {
        logFailed_ = !written;
        p_.pleaseWait->close();
        if (!written)
            p_.services.ui.tell(intake::roadtexts::logNotWritten(written.error()), Icon::Exclamation);
    };
    h.batchUnreadable = [this](const QString& batch, const Error& error) {
        p_.services.ui.tell(intake::roadtexts::batchUnreadable(batch, error), Icon::Exclamation);
    };
    h.replaying = [this](const QString& lastLine) {
        Ui& ui = p_.services.ui;
        pending_ = {};
        ui.yield();
        p_.pleaseWait->open();
        ui.yield();
        setBoxText(p_.properties->Text27, lastLine);
    };
    h.replayed = [this](const Status& deleted) {
        // The clicked address may be gone now; what the user typed stays.
        p_.master->Text2->clear();
        emit replayed();
        p_.pleaseWait->close();
        if (!deleted)
            p_.services.ui.tell(intake::roadtexts::notDeleted(deleted.error()), Icon::Exclamation);
    };
    return h;
}

void LogCommands::Command1_Click() {
    const QStringList logs = logFiles();
    (void)intake::logDeletions(logs[0], logs[1], boxText(p_.properties->Text27), p_.services.clock, hooks());
}

void LogCommands::Command10_Click() {
    if (logFailed_) {
        pending_ = {};
        return; // "Log" has told the user; an older batch log must not be applied
    }
    // A copy: the replay empties pending_ once the batch log has been read.
    const intake::Deletions why = pending_;
    qint64 removed = 0;
    (void)intake::replayBatchLog(*p_.Data1, logFiles()[1], why, p_.services.clock, hooks(), removed);
}

void LogCommands::Command38_Click() {
    Services& s = p_.services;
    QPlainTextEdit* box = p_.properties->Text27;
    box->clear();
    // The log is shown with its NULs marked, not refused for them.
    auto lines = platform::readLines(p_.properties->Text17->text(), kViewLimit, platform::Nuls::Kept);
    if (!lines) {
        s.ui.tell(
            QStringLiteral("The File is too big or not at the default location (or of default name) of ") +
                platform::defaultFolder() + QStringLiteral("pelnar.log"),
            Icon::Stop);
        return;
    }
    setBoxText(box, intake::deletionViewText(*lines));
}

void LogCommands::Command39_Click() {
    Services& s = p_.services;
    if (s.ui.ask(QStringLiteral("This will permanently delete the log file contents. Are you sure?"),
                 Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    QPlainTextEdit* box = p_.properties->Text27;
    box->clear();
    const QString log = p_.properties->Text17->text();
    Status written = platform::checkWritable(log, {platform::systemLogPath()});
    if (written)
        written = platform::writeText(log, boxText(box) + platform::crlf);
    if (!written) {
        s.ui.tell(QStringLiteral("The log file could not be cleared. %1").arg(written.error().message()),
                  Icon::Exclamation);
        return;
    }
    s.ui.tell(QStringLiteral("The log file contents have been permanently deleted"), Icon::Exclamation);
}

void LogCommands::Command40_Click() {
    Services& s = p_.services;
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
    Status target = platform::checkWritable(*path, {platform::systemLogPath()});
    if (target)
        target = platform::checkText(*path);
    if (!target) {
        s.ui.tell(target.error().message(), Icon::Exclamation);
        return;
    }
    if (Status stored = s.settings.write(keys::LogFile, *path); !stored) {
        s.ui.tell(stored.error().message(), Icon::Exclamation);
        return;
    }
    p_.properties->Text17->setText(*path);
    s.ui.tell(QStringLiteral("The log file path has been changed"), Icon::Information);
}

} // namespace pelnar
