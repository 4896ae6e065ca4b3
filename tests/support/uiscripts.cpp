#include "support/uiscripts.h"

#include "app/commands/RetrievalCommands.h"
#include "support/menutexts.h"

namespace pelnar::test {

namespace rt = retrievaltexts;

ScriptedUi& expectImport(ScriptedUi& ui, const std::optional<QString>& file) {
    return ui.expectTell(kImportLarge).expectTell(kImportChoose).expectOpenFile(file);
}

ScriptedUi& expectExport(ScriptedUi& ui, const std::optional<QString>& file) {
    return ui.expectTell(kExportAdvice).expectSaveFile(file);
}

ScriptedUi& expectFilterQuestions(ScriptedUi& ui, Answer isp, Answer subject) {
    return ui.expect(rt::AskIsp, Buttons::OkCancel, Icon::Question, isp)
        .expect(rt::AskSubject, Buttons::OkCancel, Icon::Question, subject);
}

ScriptedUi& expectRetrievalStart(ScriptedUi& ui, const QString& profile) {
    ui.expectTell(rt::databaseReminder(), Icon::Information)
        .expect(rt::AskImport, Buttons::OkCancel, Icon::Question, Answer::Ok);
    if (!profile.isEmpty())
        ui.expect(rt::askProfile(profile), Buttons::OkCancel, Icon::Question, Answer::Ok);
    return ui;
}

} // namespace pelnar::test
