#pragma once

#include "commandline/ExitCode.h"
#include "commandline/arguments.h"

#include <QString>
#include <functional>

namespace pelnar {

class SettingsStore;

namespace commandline {

// Where a run writes: results on stdout, messages on stderr. The progress line
// is drawn only when stderr is a terminal and the run is not quiet.
struct Console {
    std::function<void(const QString&)> out;      // one line of result
    std::function<void(const QString&)> err;      // one line of message
    std::function<void(const QString&)> progress; // replaces the progress line; empty text clears it
    bool quiet = false;
};

// Runs one command without the window, on the database and log files the
// settings name (as the window opens them), and returns its exit status.
ExitCode run(const Invocation& invocation, SettingsStore& settings, const Console& console);

} // namespace commandline
} // namespace pelnar
