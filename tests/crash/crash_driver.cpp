// Runs one command of the real window, the way a user would, and exits:
//   pelnar_crash_driver start            builds the window (start-up checks) and exits
//   pelnar_crash_driver import FILE      File > Import of FILE into the master table
//   pelnar_crash_driver retrieve         "Get Emails" with the profile of the settings
//   pelnar_crash_driver add PREFIX N     "Add" of PREFIX0@x.test .. PREFIX(N-1)@x.test
//   pelnar_crash_driver addall PREFIX N  the same, going on past refused rows
//   pelnar_crash_driver serve            the window stays open and runs the commands of
//                                        stdin, one a line: refresh (master "Refresh",
//                                        then "rows: N"), add ADDRESS, delete ADDRESS
//                                        (selects the row and "Delete A Record"), addtomaster,
//                                        retrieve, import FILE; each ends with "done"
// HOME and XDG_CONFIG_HOME choose the files. Every box the program shows is
// written to stdout as "box: <text>" and answered OK (the two filter
// questions of "Get Emails": Cancel); the progress of the
// command as "step: <name>". Exit code 0 when the command ran to its end.
#include "app/GridModel.h"
#include "app/Kestrane.h"
#include "app/commands/MenuCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/MasterPage.h"
#include "database/DataView.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QTableView>
#include <cstdio>
#include <iostream>
#include <string>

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

// One command of "serve"; false for an unknown one.
bool serveOne(pelnar::Kestrane& window, AnsweringUi& ui, const QString& line) {
    const QString command = line.section(u' ', 0, 0);
    const QString argument = line.section(u' ', 1);
    if (command == u"refresh") {
        window.tables()->Command20_Click();
        say(QStringLiteral("rows: %1").arg(window.Data2()->recordCount()));
    } else if (command == u"add") {
        window.master()->Text1->setText(argument);
        window.tables()->cmdADD_Click();
    } else if (command == u"delete") {
        pelnar::GridModel* grid = window.grid5();
        int row = 0;
        while (row < grid->rowCount() && grid->cellText(row, 0) != argument)
            ++row;
        if (row == grid->rowCount()) {
            say(QStringLiteral("not shown: ") + argument);
        } else {
            window.master()->MSFlexGrid5->setCurrentIndex(grid->index(row, 0));
            window.tables()->Command43_Click();
        }
    } else if (command == u"addtomaster") {
        window.tables()->Command44_Click();
    } else if (command == u"retrieve") {
        window.retrieval()->Command2_Click();
    } else if (command == u"import") {
        ui.file = argument;
        window.menus()->Import_Click();
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        say(QStringLiteral(
            "usage: pelnar_crash_driver start|import FILE|retrieve|add PREFIX N|addall PREFIX N|serve"));
        return 2;
    }
    const QString mode = args[1];

    pelnar::SettingsStorage storage(pelnar::paths::configFolder());
    pelnar::SettingsStore settings(storage);
    AnsweringUi ui;
    pelnar::mail::MailSystem mail(pelnar::paths::configFolder(), nullptr);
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
    } else if ((mode == QStringLiteral("add") || mode == QStringLiteral("addall")) && args.size() == 4) {
        const QString prefix = args[2];
        const int n = args[3].toInt();
        say(QStringLiteral("step: adding"));
        int refused = 0;
        for (int i = 0; i < n; ++i) {
            window.master()->Text1->setText(QStringLiteral("%1%2@x.test").arg(prefix).arg(i));
            const int before = ui.boxes;
            window.tables()->cmdADD_Click();
            if (ui.boxes != before && mode == QStringLiteral("add"))
                return 1; // the row was refused; the box says why
            refused += ui.boxes != before ? 1 : 0;
        }
        say(QStringLiteral("refused: %1").arg(refused));
    } else if (mode == QStringLiteral("serve")) {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QString command = QString::fromStdString(line).trimmed();
            if (command == u"quit")
                break;
            if (!serveOne(window, ui, command))
                say(QStringLiteral("unknown command"));
            say(QStringLiteral("done"));
        }
    } else {
        say(QStringLiteral("unknown mode"));
        return 2;
    }
    say(QStringLiteral("step: done"));
    return 0;
}
