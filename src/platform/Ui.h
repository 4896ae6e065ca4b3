#pragma once

#include <QString>
#include <optional>

namespace pelnar {

enum class Buttons { Ok, OkCancel, YesNo };
enum class Icon { None, Question, Information, Exclamation, Stop };
enum class Answer { Ok, Cancel, Yes, No };

// Everything a window asks the user goes through this interface: message boxes,
// file dialogs, the wait cursor and yields to the window system. The desktop
// implementation uses real dialogs; tests script the answers.
class Ui {
  public:
    virtual ~Ui() = default;

    // A message box without a title of its own.
    virtual Answer ask(const QString& text, Buttons buttons, Icon icon) = 0;
    void tell(const QString& text, Icon icon = Icon::None) { ask(text, Buttons::Ok, icon); }

    // Common file dialogs. A filter such as "Text files (*.TXT *.txt)"; empty for none.
    // Nothing when the user cancels.
    virtual std::optional<QString> openFile(const QString& filter, const QString& initialFolder) = 0;
    virtual std::optional<QString> saveFile(const QString& filter, const QString& initialFolder) = 0;
    // An open dialog that also takes the name of a file not made yet, without
    // asking to replace an existing one.
    virtual std::optional<QString> openOrNewFile(const QString& filter, const QString& initialFolder) {
        return openFile(filter, initialFolder);
    }

    // A line of text typed by the user (a database URL, say), with `initial` in
    // the box to start with. Nothing when the user cancels.
    virtual std::optional<QString> askText(const QString& text, const QString& initial) {
        (void)text;
        (void)initial;
        return std::nullopt;
    }

    // Lets the window system paint (no user input is handled inside a yield).
    virtual void yield() = 0;

    virtual void setWaitCursor(bool on) = 0;
};

} // namespace pelnar
