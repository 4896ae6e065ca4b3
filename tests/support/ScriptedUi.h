#pragma once

#include "platform/Ui.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace pelnar::test {

// The test's side of the Ui layer: the test queues the boxes and dialogs it
// expects, in order, each with its answer. Any box that was not expected, or
// that differs in text, buttons or icon, fails the test; so does an expected
// box that never came (check with done()).
class ScriptedUi final : public Ui {
  public:
    ~ScriptedUi() override;

    // A message box with this exact text, buttons and icon, answered so.
    ScriptedUi& expect(const QString& text, Buttons buttons, Icon icon, Answer answer);
    // Shorthand: an OK-only box.
    ScriptedUi& expectTell(const QString& text, Icon icon = Icon::None) {
        return expect(text, Buttons::Ok, icon, Answer::Ok);
    }
    // A message box whose text starts with the given text (for texts with a path or server).
    ScriptedUi& expectStartingWith(const QString& start, Buttons buttons, Icon icon, Answer answer);
    // A file dialog, answered with a path or with cancel (nothing).
    ScriptedUi& expectOpenFile(std::optional<QString> path);
    ScriptedUi& expectSaveFile(std::optional<QString> path);
    // A line of text asked for with this exact question, answered with the
    // text or with cancel (nothing).
    ScriptedUi& expectText(const QString& question, std::optional<QString> answer);

    // True when every expected box came; otherwise records why in failure().
    bool done() const;
    QString failure() const { return failure_; }
    // Every text shown so far, in order.
    const QStringList& shown() const { return shown_; }
    void clearShown() { shown_.clear(); }

    Answer ask(const QString& text, Buttons buttons, Icon icon) override;
    std::optional<QString> openFile(const QString& filter, const QString& initialFolder) override;
    std::optional<QString> saveFile(const QString& filter, const QString& initialFolder) override;
    std::optional<QString> askText(const QString& text, const QString& initial) override;
    void yield() override;
    void setWaitCursor(bool on) override { waitCursor_ = on; }
    bool waitCursor() const { return waitCursor_; }
    int yields() const { return yields_; }
    QString lastFilter() const { return lastFilter_; }
    QString lastFolder() const { return lastFolder_; }

  private:
    struct Step {
        enum Kind { Box, Open, Save, Text } kind;
        QString text;
        bool prefix = false;
        Buttons buttons = Buttons::Ok;
        Icon icon = Icon::None;
        Answer answer = Answer::Ok;
        std::optional<QString> path;
    };
    void unexpected(const QString& what);
    std::deque<Step> steps_;
    QStringList shown_;
    QString failure_;
    QString lastFilter_, lastFolder_;
    bool waitCursor_ = false;
    int yields_ = 0;
};

QString describe(Buttons b);
QString describe(Icon i);

} // namespace pelnar::test
