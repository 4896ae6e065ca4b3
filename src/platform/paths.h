#pragma once

#include <QString>

namespace pelnar::platform {

// The folder that holds the database and the log files: $HOME/Pelnar/ here
// (C:\Pelnar\ on Windows), with a trailing separator. Created when missing.
QString defaultFolder();

QString defaultDatabasePath(); // <default folder>/Pelnar.db
QString defaultLogPath();      // <default folder>/log.log   (cumulative deletion log)
QString systemLogPath();       // <default folder>/system.log (batch log: the newest block)

// The folder of the settings and the mail profiles: $XDG_CONFIG_HOME/Torvane
// (or ~/.config/Torvane).
QString configFolder();

// The help document shipped with the program.
QString helpDocument();

} // namespace pelnar::platform
