#include "commandline/arguments.h"

#include <array>

namespace pelnar::commandline {

namespace {

struct Name {
    const char16_t* word;
    Command command;
    int files; // how many file arguments it takes
};

constexpr std::array<Name, 5> kCommands{{
    {u"count", Command::Count, 0},
    {u"get-emails", Command::GetEmails, 0},
    {u"filter", Command::Filter, 0},
    {u"export", Command::Export, 1},
    {u"import", Command::Import, 1},
}};

// The options the toolkit reads itself before the window opens.
constexpr std::array<const char16_t*, 15> kToolkitOptions{
    u"-platform",        u"-platformpluginpath", u"-platformtheme", u"-plugin",     u"-qmljsdebugger",
    u"-qwindowgeometry", u"-qwindowicon",        u"-qwindowtitle",  u"-reverse",    u"-session",
    u"-display",         u"-geometry",           u"-style",         u"-stylesheet", u"-widgetcount"};

Parsed refuse(const QString& why) {
    return Parsed{std::nullopt, why};
}

Parsed only(Command command) {
    Invocation inv;
    inv.command = command;
    return Parsed{inv, {}};
}

} // namespace

bool opensWindow(const QStringList& arguments) {
    if (arguments.isEmpty())
        return true;
    const QString first = arguments.first().section(u'=', 0, 0);
    for (const char16_t* option : kToolkitOptions)
        if (first == QStringView(option))
            return true;
    return false;
}

Parsed parse(const QStringList& arguments) {
    Invocation inv;
    std::optional<Name> command;
    QStringList words;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"--help" || a == u"-h")
            return only(Command::Help);
        if (a == u"--version" || a == u"-V")
            return only(Command::Version);
        if (a == u"--quiet" || a == u"-q") {
            inv.quiet = true;
        } else if (a == u"--filters") {
            inv.filters = true;
        } else if (a == u"--profile" || a.startsWith(u"--profile=")) {
            if (a == u"--profile") {
                if (++i >= arguments.size())
                    return refuse(QStringLiteral("--profile needs a name"));
                inv.profile = arguments[i];
            } else {
                inv.profile = a.mid(10);
            }
            if (inv.profile.isEmpty())
                return refuse(QStringLiteral("--profile needs a name"));
        } else if (a == u"--") {
            words += arguments.mid(i + 1);
            break;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return refuse(QStringLiteral("unknown option %1").arg(a));
        } else {
            words += a;
        }
    }
    if (words.isEmpty())
        return refuse(QStringLiteral("no command given"));
    const QString word = words.takeFirst();
    for (const Name& n : kCommands)
        if (word == QStringView(n.word))
            command = n;
    if (!command)
        return refuse(QStringLiteral("unknown command %1").arg(word));
    if (words.size() < command->files)
        return refuse(QStringLiteral("%1 needs a file name").arg(word));
    if (words.size() > command->files)
        return refuse(QStringLiteral("too many arguments for %1").arg(word));
    if (command->files == 1) {
        inv.file = words.first();
        if (inv.file.isEmpty())
            return refuse(QStringLiteral("%1 needs a file name").arg(word));
    }
    inv.command = command->command;
    if ((inv.filters || !inv.profile.isEmpty()) && inv.command != Command::GetEmails)
        return refuse(
            QStringLiteral("%1 takes no %2")
                .arg(word, inv.filters ? QStringLiteral("--filters") : QStringLiteral("--profile")));
    return Parsed{inv, {}};
}

QString usageLine() {
    return QStringLiteral("usage: pelnar [--quiet] get-emails [--filters] [--profile NAME] | filter | count "
                          "| export FILE | import FILE | --help | --version");
}

QString versionText() {
    return QStringLiteral("pelnar " PELNAR_VERSION);
}

QString helpText() {
    return usageLine() + QStringLiteral(R"(

Without arguments Pelnar opens its window. With a command it runs without the
window, on the same database, settings, accounts and log files.

Commands:
  get-emails         read the Inbox into the system table and copy new senders into the master list
      --filters      then remove returned-mail and subject-heading senders, as a scheduled run does
      --profile NAME sign on with the account NAME instead of the one the window uses
  filter             remove returned-mail and subject-heading senders from the messages already stored
  count              print the number of addresses in the master list
  export FILE        write the master list to FILE (a .csv name gives CSV with names)
  import FILE        add the addresses of FILE to the master list (do-not-mail addresses are left out)

Options:
  -q, --quiet        no progress line and no summary; errors are still reported
  -h, --help         show this text
  -V, --version      show the version

Exit status:
  0  success
  1  a file named on the command line could not be read or written
  2  bad arguments
  3  nothing to do (no new message, no address in the file, none added, an empty list exported)
  4  sign-on failure
  5  mail failure
  6  database failure
  7  another run or the window is retrieving from the same database
)");
}

} // namespace pelnar::commandline
