#pragma once

#include <QMainWindow>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QPlainTextEdit;

namespace pelnar {

class Ui;

// The import window "Import Into Pelnar": the text being prepared for an import,
// and File > "Save As" to keep it. A long text is shown only in part (the box
// would take minutes to lay out a million addresses); "Save As" always writes
// the whole text.
class frmIMport : public QMainWindow {
    Q_OBJECT
  public:
    // protectedFiles: the files "Save As" must never replace (the log files).
    explicit frmIMport(Ui& ui, std::function<QStringList()> protectedFiles = {});

    // How much of a long text the box shows.
    static constexpr qsizetype kShownChars = 20000;

    void setText(const QString& text);
    // The whole text: what the box holds, or all of a text too long to show.
    QString text() const;
    bool showsPart() const { return !hidden_.isEmpty(); }

    void SaveAs_Click();

    QPlainTextEdit* Text1; // the text of window "Import Into Pelnar" ("Import text")
    QMenu* File;           // menu "File"
    QAction* SaveAs;       // menu item "Save As"

  private:
    Ui& ui_;
    std::function<QStringList()> protectedFiles_;
    QString hidden_; // the whole text when the box shows only its start
};

} // namespace pelnar
