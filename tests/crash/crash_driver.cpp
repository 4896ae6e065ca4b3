// Runs one command of the real window, the way a user would, and exits:
//   pelnar_crash_driver start            builds the window (start-up checks) and exits
//   pelnar_crash_driver import FILE      File > Import of FILE into the master table
//   pelnar_crash_driver retrieve         "Get Emails" with the profile of the settings
//   pelnar_crash_driver add PREFIX N     "Add" of PREFIX0@x.test .. PREFIX(N-1)@x.test
// HOME and XDG_CONFIG_HOME choose the files. Every box the program shows is
// written to stdout as "box: <text>" and answered OK (the two filter
// questions of "Get Emails": Cancel); the progress of the
// command as "step: <name>". Exit code 0 when the command ran to its end.
#include "app/Kestrane.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <cstdio>

namespace {

void say(const QString& line) {
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

class AnsweringUi final : public pelnar::Ui {
  public:
    QString file;
    int boxes = 0;
    pelnar::Answer ask(const QString& text, pelnar::Buttons buttons, pelnar::Icon) override {
        ++boxes;
        QString oneLine = text;
        oneLine.replace(u'\n', u' ');
        say(QStringLiteral("box: ") + oneLine);
        // The filter passes after a retrieval are not what these runs are about.
        if (text == pelnar::retrievaltexts::AskIsp || text == pelnar::retrievaltexts::AskSubject)
            return pelnar::Answer::Cancel;
        return buttons == pelnar::Buttons::YesNo ? pelnar::Answer::Yes : pelnar::Answer::Ok;
    }
    std::optional<QString> openFile(const QString&, const QString&) override { return file; }
    std::optional<QString> saveFile(const QString&, const QString&) override { return std::nullopt; }
    void yield() override { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    void setWaitCursor(bool) override {}
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        say(QStringLiteral("usage: pelnar_crash_driver start|import FILE|retrieve|add PREFIX N"));
        return 2;
    }
    const QString mode = args[1];

    pelnar::SettingsStorage storage(pelnar::platform::configFolder());
    pelnar::SettingsStore settings(storage);
    AnsweringUi ui;
    pelnar::mail::MailSystem mail(pelnar::platform::configFolder(), nullptr);
    pelnar::SystemClock clock;
    pelnar::Kestrane window(pelnar::Services{settings, ui, mail, clock});
    say(QStringLiteral("step: started"));
    const int startBoxes = ui.boxes;

    if (mode == QStringLiteral("start")) {
        return startBoxes == 0 ? 0 : 1;
    } else if (mode == QStringLiteral("import") && args.size() == 3) {
        ui.file = args[2];
        say(QStringLiteral("step: importing"));
        window.menus()->Import_Click();
    } else if (mode == QStringLiteral("retrieve")) {
        say(QStringLiteral("step: retrieving"));
        window.retrieval()->Command2_Click();
    } else if (mode == QStringLiteral("add") && args.size() == 4) {
        const QString prefix = args[2];
        const int n = args[3].toInt();
        say(QStringLiteral("step: adding"));
        for (int i = 0; i < n; ++i) {
            window.master()->Text1->setText(QStringLiteral("%1%2@x.test").arg(prefix).arg(i));
            const int before = ui.boxes;
            window.tables()->cmdADD_Click();
            if (ui.boxes != before)
                return 1; // the row was refused; the box says why
        }
    } else {
        say(QStringLiteral("unknown mode"));
        return 2;
    }
    say(QStringLiteral("step: done"));
    return 0;
}
