#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QString>
#include <initializer_list>

class QTableView;

// Small factories for the window's controls: each control gets its name as
// objectName (tests and accessibility find it by that name), its caption, its
// tooltip and an accessible name.

namespace pelnar::app {

QPushButton* button(QWidget* parent, const QString& name, const QString& caption,
                    const QString& tooltip = {});
// A button that is never shown; other commands press it.
QPushButton* hiddenButton(QWidget* parent, const QString& name, const QString& caption);
QLineEdit* lineEdit(QWidget* parent, const QString& name, const QString& tooltip = {});
QPlainTextEdit* textBox(QWidget* parent, const QString& name, const QString& tooltip = {});
QLabel* label(QWidget* parent, const QString& name, const QString& caption);
QCheckBox* checkBox(QWidget* parent, const QString& name, const QString& caption);
// A frame without a caption still needs a name a listener understands.
QGroupBox* frame(QWidget* parent, const QString& name, const QString& caption,
                 const QString& accessible = {});
QListWidget* listBox(QWidget* parent, const QString& name, const QString& tooltip = {});
// A drop-down list of fixed choices (not editable).
QComboBox* choiceBox(QWidget* parent, const QString& name, const QStringList& choices,
                     const QString& tooltip = {});
QProgressBar* progressBar(QWidget* parent, const QString& name, const QString& accessible);

// Enter in the box presses the button, as a search box is expected to.
void pressOnEnter(QLineEdit* box, QPushButton* button);
// Tab moves through the widgets in this order (the visual order of a page).
void tabChain(std::initializer_list<QWidget*> widgets);
// A box just wide enough for this many digits in the box's own font.
void fitToDigits(QLineEdit* box, int digits);
// A box at least wide enough to show this text (its placeholder, say) whole.
void fitToText(QLineEdit* box, const QString& text);

// A window size in characters and lines of the widget's font, so that a
// larger desktop font gives a larger window.
QSize textSize(const QWidget* widget, int columns, int lines);

// Twips (1/1440 inch) to pixels at the widget's screen resolution.
int twipsToPixels(const QWidget* widget, int twips);
// Widens the column until the texts it shows fit, never past half the screen
// (the other columns stay in view); a column already wide enough keeps its width.
void growToContents(QTableView* grid, int column);

} // namespace pelnar::app
