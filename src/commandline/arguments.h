#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace pelnar::commandline {

// What the command line asks for.
enum class Command { Help, Version, Count, Export, Import, GetEmails, Filter };

struct Invocation {
    Command command = Command::Help;
    QString file;         // export and import: the file named
    bool quiet = false;   // no progress line, no summary; errors still go to stderr
    bool filters = false; // get-emails: the filter passes after the retrieval
    QString profile;      // get-emails: the account to sign on with (empty: the one the window uses)
};

struct Parsed {
    std::optional<Invocation> invocation;
    QString error; // when there is no invocation: what was wrong, for the usage line
};

// Reads the arguments after the program name. Options may stand anywhere.
Parsed parse(const QStringList& arguments);

// True when the arguments after the program name are for the window: none at
// all, or the toolkit's own options (-platform, -style, -session ...).
bool opensWindow(const QStringList& arguments);

QString usageLine();
QString helpText();
QString versionText();

} // namespace pelnar::commandline
