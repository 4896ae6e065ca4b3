#include "support/savecommands.h"

#include "app/TextManipulator.h"
#include "app/commands/GroupCommands.h"
#include "app/commands/LogCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/frmIMport.h"
#include "app/pages/SendMailPage.h"
#include "support/TestApp.h"
#include "support/uiscripts.h"

#include <QPlainTextEdit>
#include <QTest>

namespace pelnar::test {

QStringList saveCommands() {
    return {QStringLiteral("export"), QStringLiteral("text window"), QStringLiteral("import window"),
            QStringLiteral("make group"), QStringLiteral("create group")};
}

void saveWith(TestApp& app, const QString& command, const QString& path, const QString& told,
              const QString& text) {
    Kestrane& w = app.window();
    auto outcome = [&]() {
        if (!told.isEmpty())
            app.ui.expectStartingWith(told, Buttons::Ok, Icon::Exclamation, Answer::Ok);
    };
    if (command == QStringLiteral("export")) {
        expectExport(app.ui, path);
        outcome();
        if (told.isEmpty())
            app.ui.expectTell(QStringLiteral("Finished!"));
        w.menus()->Export_Click();
    } else if (command == QStringLiteral("text window")) {
        w.menus()->ManipulateText_Click();
        w.menus()->textManipulator()->Text3->setPlainText(text);
        app.ui.expectSaveFile(path);
        outcome();
        w.menus()->textManipulator()->SaveFiletxt_Click();
    } else if (command == QStringLiteral("import window")) {
        frmIMport window(app.ui, [&w]() { return w.log()->logFiles(); });
        window.setText(text);
        app.ui.expectSaveFile(path);
        outcome();
        window.SaveAs_Click();
    } else if (command == QStringLiteral("make group")) {
        w.sendMail()->Text12->setPlainText(text);
        app.ui.expectSaveFile(path);
        outcome();
        w.groups()->Command29_Click();
    } else {
        app.ui
            .expectTell(
                QStringLiteral("Please enter a filename and path where you would like you group list to be "
                               "stored!"))
            .expectSaveFile(path);
        outcome();
        w.groups()->Command30_Click();
    }
    VERIFY_UI_DONE(app.ui);
}

} // namespace pelnar::test
