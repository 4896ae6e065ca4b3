#pragma once

#include "support/ScriptedUi.h"

#include <QString>
#include <optional>

namespace pelnar::test {

// The boxes that the program's longer commands show in the same order every
// time, scripted once: a test queues them and then what is its own.

// File > Import: its two boxes, then the file dialog answered with `file` (none: cancelled).
ScriptedUi& expectImport(ScriptedUi& ui, const std::optional<QString>& file);
// File > Export: its advice, then the save dialog answered with `file` (none: cancelled).
ScriptedUi& expectExport(ScriptedUi& ui, const std::optional<QString>& file);

// "Get Emails" first asks whether the returned-mail and the subject-heading
// filters run after the retrieval: answered isp and subject.
ScriptedUi& expectFilterQuestions(ScriptedUi& ui, Answer isp = Answer::Cancel,
                                  Answer subject = Answer::Cancel);
// Then, on a database that did not ask before, the database reminder and the
// import question (answered OK); then which profile it signs on with (OK),
// unless profile is empty.
ScriptedUi& expectRetrievalStart(ScriptedUi& ui, const QString& profile = QStringLiteral("Local"));

} // namespace pelnar::test
