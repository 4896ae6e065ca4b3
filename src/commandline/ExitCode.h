#pragma once

namespace pelnar::commandline {

// The exit status of every command-line run, chosen once here; the README and
// the help document list the same numbers.
enum class ExitCode : int {
    Success = 0,
    FileFailure = 1,     // a file named on the command line could not be read or written, or was refused
    BadArguments = 2,    // unknown command or option, a missing or extra argument
    NothingToDo = 3,     // nothing new: no message in the Inbox, no address in the file, an empty list
    SignOnFailure = 4,   // the mail server refused the sign-on, or no password could be found
    MailFailure = 5,     // the Inbox could not be reached or read
    DatabaseFailure = 6, // the database could not be opened, read or written
    Busy = 7,            // another run or the window is retrieving from the same database
};

constexpr int code(ExitCode c) {
    return static_cast<int>(c);
}

} // namespace pelnar::commandline
