#pragma once

#include <QString>
#include <QStringList>

namespace pelnar::test {

class TestApp;

// The commands that write a file the user names, by a short name.
QStringList saveCommands(); // "export", "text window", "import window", "make group", "create group"

// Presses the command with `text` to save (the export and the group commands
// save the master rows instead), answers its dialog with path, and expects a
// closing box that starts with `told` (an exclamation), or none when empty.
void saveWith(TestApp& app, const QString& command, const QString& path, const QString& told,
              const QString& text = QStringLiteral("a@x.test"));

} // namespace pelnar::test
