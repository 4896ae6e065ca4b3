#include "app/AccountsDialog.h"
#include "app/DesktopUi.h"
#include "app/DoNotMailWindow.h"
#include "app/Kestrane.h"
#include "app/LogonDialog.h"
#include "app/PleaseWait.h"
#include "app/TextManipulator.h"
#include "app/commands/AccountCommands.h"
#include "app/commands/MenuCommands.h"
#include "app/controls.h"
#include "app/frmIMport.h"
#include "app/frmeMailAddresses.h"
#include "app/pages/MasterPage.h"
#include "app/pages/SchedulePage.h"
#include "app/pages/SendMailPage.h"
#include "settings/SettingsStore.h"
#include "support/TestApp.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

using namespace pelnar;

namespace {

// What a screen reader says for the widget.
QString spokenName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name).trimmed() : QString();
}

// A control the user reaches with Tab: the parts of compound controls (the
// line edit inside a spin box or combo box) count as their owner.
bool isTabStop(QWidget* w) {
    if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled())
        return false;
    if (w->objectName().startsWith(QLatin1String("qt_")))
        return false;
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QComboBox*>(p))
            return false;
    return true;
}

QList<QWidget*> tabStops(QWidget* root) {
    QList<QWidget*> out;
    for (QWidget* w : root->findChildren<QWidget*>())
        if (isTabStop(w))
            out << w;
    return out;
}

QString describe(QWidget* w) {
    return QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()));
}

} // namespace

// Every control can be reached and named by a screen reader, Tab walks each
// page in its visual order, Enter in a search box runs its search, and the
// window fits a small laptop screen without clipping a caption.
class AccessibilityTest : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestApp> app_;
    Kestrane& w() { return app_->window(); }

    // The window under test, built on demand: the main window's pages, its
    // secondary windows and the dialogs.
    QWidget* open(const QString& which);
    std::vector<std::unique_ptr<QWidget>> owned_;
    QPointer<QWidget> manipulator_;

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void partsWithoutCaptionAreNamed_data();
    void partsWithoutCaptionAreNamed();
    void secondaryWindowsOpenOverTheMainWindow_data();
    void secondaryWindowsOpenOverTheMainWindow();
    void tabWalksEveryControlInOrder_data();
    void tabWalksEveryControlInOrder();
    void enterRunsTheBoxCommand_data();
    void enterRunsTheBoxCommand();
    void menuItemsHaveShortcuts();
    void fitsSmallAndLargeScreens_data();
    void fitsSmallAndLargeScreens();
    void nothingOfARunIsRemembered();
    void messageBoxes_data();
    void messageBoxes();
    void textDialogFitsTheScreen();
    void fileDialogs();
};

void AccessibilityTest::initTestCase() {
    app_ = std::make_unique<test::TestApp>();
    w().show();
    w().activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&w()));
}

void AccessibilityTest::cleanupTestCase() {
    owned_.clear();
    delete manipulator_.data();
    app_.reset();
}

QWidget* AccessibilityTest::open(const QString& which) {
    if (which.startsWith(QLatin1String("page "))) {
        w().SSTab1()->setCurrentIndex(which.mid(5).toInt());
        return w().SSTab1()->currentWidget();
    }
    QWidget* shown = nullptr;
    if (which == QLatin1String("PleaseWait")) {
        w().pleaseWait()->open();
        shown = w().pleaseWait();
    } else if (which == QLatin1String("frmeMailAddresses")) {
        shown = w().addresses();
    } else if (which == QLatin1String("frmIMport")) {
        owned_.push_back(std::make_unique<frmIMport>(app_->ui));
        owned_.back()->setAttribute(Qt::WA_DeleteOnClose, false);
        shown = owned_.back().get();
    } else if (which == QLatin1String("TextManipulator")) {
        if (!manipulator_)
            manipulator_ = new TextManipulator(w().services(), *w().pleaseWait(), *w().statusProgress(),
                                               *w().log(), *w().menus());
        shown = manipulator_;
    } else if (which == QLatin1String("AccountsDialog")) {
        w().accounts()->cmdAccounts_Click();
        shown = w().accounts()->dialog();
    } else if (which == QLatin1String("LogonDialog")) {
        owned_.push_back(std::make_unique<LogonDialog>());
        shown = owned_.back().get();
    }
    if (shown) {
        shown->show();
        QApplication::processEvents();
    }
    return shown;
}

void AccessibilityTest::everyControlIsNamed_data() {
    QTest::addColumn<QString>("which");
    for (int page = 0; page < 7; ++page)
        QTest::addRow("page %d", page) << QStringLiteral("page %1").arg(page);
    for (const char* name :
         {"PleaseWait", "frmeMailAddresses", "frmIMport", "TextManipulator", "AccountsDialog", "LogonDialog"})
        QTest::addRow("%s", name) << QString::fromLatin1(name);
}

// A name made from the object name ("Text21") tells a listener nothing: the
// name must come from a caption, a label or a description.
void AccessibilityTest::everyControlIsNamed() {
    QFETCH(QString, which);
    QWidget* root = open(which);
    QVERIFY(root);
    const QList<QWidget*> stops = tabStops(root);
    QVERIFY2(!stops.isEmpty() || which == QLatin1String("PleaseWait") || which == QLatin1String("page 5"),
             "no control to check");
    for (QWidget* c : stops) {
        const QString name = spokenName(c);
        QVERIFY2(!name.isEmpty(), qPrintable(describe(c) + QStringLiteral(" has no accessible name")));
        QVERIFY2(name != c->objectName(),
                 qPrintable(describe(c) + QStringLiteral(" is named only by its object name")));
    }
    if (which == QLatin1String("PleaseWait"))
        w().pleaseWait()->close();
}

void AccessibilityTest::partsWithoutCaptionAreNamed_data() {
    everyControlIsNamed_data();
}

// Frames, progress bars and the other parts a listener meets without
// tabbing to them are never read out as "Frame1" or "ProgressBar1".
void AccessibilityTest::partsWithoutCaptionAreNamed() {
    QFETCH(QString, which);
    QWidget* root = open(which);
    QVERIFY(root);
    for (QWidget* c : root->findChildren<QWidget*>()) {
        // Boxes the program keeps hidden for its own use are never read out.
        if (c->objectName().isEmpty() || c->objectName().startsWith(QLatin1String("qt_")) ||
            !c->isVisibleTo(root))
            continue;
        if (auto* b = qobject_cast<QAbstractButton*>(c); b && b->text() == b->objectName())
            continue; // a button whose caption happens to be its object name ("Stop")
        const QString name = spokenName(c);
        QVERIFY2(name != c->objectName(),
                 qPrintable(describe(c) + QStringLiteral(" is read out by its object name")));
        if (qobject_cast<QGroupBox*>(c) || qobject_cast<QProgressBar*>(c))
            QVERIFY2(!name.isEmpty(), qPrintable(describe(c) + QStringLiteral(" has no accessible name")));
    }
    if (which == QLatin1String("PleaseWait"))
        w().pleaseWait()->close();
}

void AccessibilityTest::secondaryWindowsOpenOverTheMainWindow_data() {
    QTest::addColumn<QString>("which");
    for (const char* name : {"PleaseWait", "frmeMailAddresses", "TextManipulator", "DoNotMailWindow"})
        QTest::addRow("%s", name) << QString::fromLatin1(name);
}

// A secondary window opens centred over the main window (inside the screen),
// wherever the main window stands, not in a corner of the screen.
void AccessibilityTest::secondaryWindowsOpenOverTheMainWindow() {
    QFETCH(QString, which);
    const QRect free = w().screen()->availableGeometry();
    w().resize(free.width() / 2, free.height() / 2);
    w().move(free.left() + free.width() / 3, free.top() + free.height() / 3);
    QApplication::processEvents();
    QWidget* shown = nullptr;
    if (which == QLatin1String("PleaseWait")) {
        w().pleaseWait()->open();
        shown = w().pleaseWait();
    } else if (which == QLatin1String("frmeMailAddresses")) {
        w().addresses()->hide();
        w().addresses()->show();
        shown = w().addresses();
    } else if (which == QLatin1String("TextManipulator")) {
        w().ManipulateText()->trigger();
        shown = w().menus()->textManipulator();
    } else {
        w().DoNotMail()->trigger();
        shown = w().menus()->doNotMailWindow();
    }
    QVERIFY(shown);
    QApplication::processEvents();
    const QRect placed = shown->frameGeometry();
    QVERIFY2(free.contains(placed) || placed.width() > free.width() || placed.height() > free.height(),
             "the window is outside the screen");
    // Centred over the main window, moved only as far as the screen's edge asks.
    const QPoint centred = w().frameGeometry().center() - QPoint(placed.width() / 2, placed.height() / 2);
    const QPoint expected(
        qBound(free.left(), centred.x(), qMax(free.left(), free.right() + 1 - placed.width())),
        qBound(free.top(), centred.y(), qMax(free.top(), free.bottom() + 1 - placed.height())));
    const QPoint off = placed.topLeft() - expected;
    QVERIFY2(off.manhattanLength() <= 4, qPrintable(QStringLiteral("%1 opens at %2,%3, %4,%5 off its place")
                                                        .arg(which)
                                                        .arg(placed.x())
                                                        .arg(placed.y())
                                                        .arg(off.x())
                                                        .arg(off.y())));
    shown->close();
    VERIFY_UI_DONE(app_->ui);
    w().move(0, 0);
}

void AccessibilityTest::tabWalksEveryControlInOrder_data() {
    QTest::addColumn<QString>("which");
    QTest::addColumn<QString>("first");
    // Pairs that must follow each other: a box and the button that acts on it,
    // a label's box after what stands before it on screen.
    QTest::addColumn<QStringList>("adjacent");
    auto pairs = [](std::initializer_list<const char*> names) {
        QStringList out;
        for (const char* n : names)
            out << QString::fromLatin1(n);
        return out;
    };
    QTest::newRow("master") << QStringLiteral("page 0") << QStringLiteral("MSFlexGrid5")
                            << pairs({"MSFlexGrid5", "Text1", "Text1", "cmdADD", "Text7", "Command21",
                                      "Text23", "Command19", "Text16", "Command37", "Command37",
                                      "Command44"});
    QTest::newRow("send mail") << QStringLiteral("page 1") << QStringLiteral("Command26")
                               << pairs({"Check14", "List1", "List1", "Command46", "Command46", "Text12",
                                         "Text12", "Text13", "Text13", "Text14", "Text14", "cmdAttachment",
                                         "cmdAttachment", "Text15", "Command29", "Command13"});
    QTest::newRow("create group") << QStringLiteral("page 2") << QStringLiteral("RichTextBox1")
                                  << pairs({"Command41", "Command30", "Command30", "cmdUpdateToDB"});
    QTest::newRow("properties") << QStringLiteral("page 3") << QStringLiteral("Text17")
                                << pairs({"Text17",      "Command40", "Text3",       "cmdGet",    "cmdDel1",
                                          "Command4",    "Command4",  "cmdAccounts", "Text9",     "Command5",
                                          "cmdFilterit", "Text28",    "Text28",      "Command52", "Text29",
                                          "Command53",   "Text10",    "Command7",    "Text25",    "cmdGet2"});
    QTest::newRow("schedule") << QStringLiteral("page 4") << QStringLiteral("Check1")
                              << pairs({"Check1", "Check2", "Check7", "Check8", "Text18", "UpDown1", "Text19",
                                        "UpDown2", "Command15", "Command16"});
    QTest::newRow("system") << QStringLiteral("page 6") << QStringLiteral("Combo1")
                            << pairs({"Combo1", "Text26", "Text26", "Command25", "MSFlexGrid1", "Command2"});
    QTest::newRow("text manipulator") << QStringLiteral("TextManipulator") << QStringLiteral("Text3")
                                      << pairs({"Text1", "Text2", "Text2", "Command1", "Text6", "Command3"});
}

void AccessibilityTest::tabWalksEveryControlInOrder() {
    QFETCH(QString, which);
    QFETCH(QString, first);
    QFETCH(QStringList, adjacent);
    QWidget* root = open(which);
    QVERIFY(root);
    QWidget* top = root->window();
    top->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(top));
    auto* start = root->findChild<QWidget*>(first);
    QVERIFY(start);
    start->setFocus(Qt::TabFocusReason);
    QCOMPARE(top->focusWidget(), start);

    // Tab from the first control until the focus leaves the page or comes back.
    QStringList visited{first};
    QWidget* at = start;
    for (int step = 0; step < 200; ++step) {
        QTest::keyClick(at, Qt::Key_Tab);
        QWidget* next = top->focusWidget();
        while (next && !tabStops(root).contains(next) && next->parentWidget() && root->isAncestorOf(next))
            next = next->parentWidget(); // a spin box's inner edit stands for the spin box
        if (!next || next == start || !root->isAncestorOf(next))
            break;
        QVERIFY2(
            !visited.contains(next->objectName()),
            qPrintable(QStringLiteral("Tab visits %1 twice: ").arg(next->objectName()) + visited.join(u' ')));
        visited << next->objectName();
        at = top->focusWidget();
    }
    for (QWidget* c : tabStops(root))
        QVERIFY2(visited.contains(c->objectName()),
                 qPrintable(QStringLiteral("Tab never reaches %1: ").arg(describe(c)) + visited.join(u' ')));
    for (qsizetype i = 0; i + 1 < adjacent.size(); i += 2) {
        const qsizetype a = visited.indexOf(adjacent[i]);
        QVERIFY2(a >= 0 && a + 1 < visited.size() && visited[a + 1] == adjacent[i + 1],
                 qPrintable(QStringLiteral("%1 is not followed by %2: ").arg(adjacent[i], adjacent[i + 1]) +
                            visited.join(u' ')));
    }
}

void AccessibilityTest::enterRunsTheBoxCommand_data() {
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("told"); // the box the command shows, if any
    QTest::newRow("Search Email") << 0 << QStringLiteral("Text23") << QStringLiteral("Command19")
                                  << QStringLiteral("nobody@nowhere") << QString();
    QTest::newRow("Search Name") << 0 << QStringLiteral("Text16") << QStringLiteral("Command37")
                                 << QStringLiteral("Nobody") << QString();
    QTest::newRow("Add") << 0 << QStringLiteral("Text1") << QStringLiteral("cmdADD")
                         << QString() // the empty box is told
                         << QStringLiteral("Please enter an eMail address in the textbox");
    QTest::newRow("Search") << 6 << QStringLiteral("Text26") << QStringLiteral("Command25")
                            << QStringLiteral("x")
                            << QStringLiteral("Please use the drop down list to select a search criteria");
}

void AccessibilityTest::enterRunsTheBoxCommand() {
    QFETCH(int, page);
    QFETCH(QString, box);
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(QString, told);
    QWidget* root = open(QStringLiteral("page %1").arg(page));
    auto* edit = root->findChild<QLineEdit*>(box);
    auto* press = root->findChild<QAbstractButton*>(button);
    QVERIFY(edit && press);
    if (!told.isEmpty())
        app_->ui.expectTell(told);
    int pressed = 0;
    auto c = connect(press, &QAbstractButton::clicked, this, [&pressed]() { ++pressed; });
    edit->setText(text);
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    disconnect(c);
    VERIFY_UI_DONE(app_->ui);
    QCOMPARE(pressed, 1);
    edit->clear();
}

void AccessibilityTest::menuItemsHaveShortcuts() {
    const std::pair<QAction*, QKeySequence> expected[] = {
        {w().Export(), QKeySequence(Qt::CTRL | Qt::Key_E)},
        {w().Import(), QKeySequence(Qt::CTRL | Qt::Key_I)},
        {w().Backup(), QKeySequence(Qt::CTRL | Qt::Key_B)},
        {w().ManipulateText(), QKeySequence(Qt::CTRL | Qt::Key_T)},
        {w().HelpFile(), QKeySequence(Qt::Key_F1)},
    };
    for (const auto& [action, keys] : expected)
        QCOMPARE(action->shortcut(), keys);
    // No widget of the window claims the same keys for itself.
    for (QAction* a : w().findChildren<QAction*>())
        if (a->parent() != w().menuBar() && !a->shortcut().isEmpty())
            for (const auto& [action, keys] : expected)
                QVERIFY2(a == action || a->shortcut() != keys, qPrintable(a->objectName() + a->text()));
}

void AccessibilityTest::fitsSmallAndLargeScreens_data() {
    QTest::addColumn<QSize>("size");
    // A 1024x600 laptop leaves about 540 pixels under the title bar and panel.
    QTest::newRow("1024x600") << QSize(1024, 540);
    QTest::newRow("1366x768") << QSize(1366, 700);
    QTest::newRow("1920x1080") << QSize(1920, 1010);
}

// At each size the window takes the size it is given and every caption is
// shown whole on every page.
void AccessibilityTest::fitsSmallAndLargeScreens() {
    QFETCH(QSize, size);
    Kestrane& win = w();
    const QSize least = win.minimumSizeHint();
    QVERIFY2(least.width() <= 1024 && least.height() <= 540,
             qPrintable(QStringLiteral("the window needs %1x%2").arg(least.width()).arg(least.height())));
    win.resize(size);
    QApplication::processEvents();
    QCOMPARE(win.size(), size);
    for (int page = 0; page < win.SSTab1()->count(); ++page) {
        win.SSTab1()->setCurrentIndex(page);
        QApplication::processEvents();
        QWidget* root = win.SSTab1()->currentWidget();
        for (QWidget* c : root->findChildren<QWidget*>()) {
            if (!c->isVisible() || !(qobject_cast<QAbstractButton*>(c) || qobject_cast<QLabel*>(c)))
                continue;
            if (auto* l = qobject_cast<QLabel*>(c); l && (l->wordWrap() || l->text().isEmpty()))
                continue;
            QVERIFY2(c->width() >= c->minimumSizeHint().width() &&
                         c->height() >= c->minimumSizeHint().height(),
                     qPrintable(describe(c) + QStringLiteral(" is clipped on page %1").arg(page)));
        }
        // The grids use the whole width they are given.
        for (QTableView* grid : root->findChildren<QTableView*>()) {
            QHeaderView* header = grid->horizontalHeader();
            if (header->count() == 0)
                continue;
            QVERIFY2(header->length() >= grid->viewport()->width(), qPrintable(grid->objectName()));
        }
    }
    // The master grid's columns keep their start-up widths; the last one only grows.
    QHeaderView* master = win.master()->MSFlexGrid5->horizontalHeader();
    win.SSTab1()->setCurrentIndex(0);
    QApplication::processEvents();
    QCOMPARE(master->sectionSize(0), app::twipsToPixels(&win, 2500));
    QVERIFY(master->sectionSize(1) >= app::twipsToPixels(&win, 3000));
}

// The schedule, the boxes and the window's size belong to one run: the next
// window on the same home starts from its defaults, and the settings hold
// only the two paths.
void AccessibilityTest::nothingOfARunIsRemembered() {
    test::TestApp run;
    Kestrane& first = run.window();
    first.show();
    const QSize startSize = first.size();
    first.schedule()->Text18->setText(QStringLiteral("2"));
    first.schedule()->Text19->setText(QStringLiteral("30"));
    first.schedule()->Check3->setChecked(true);
    first.schedule()->List2->addItem(QStringLiteral("10:00 run"));
    first.master()->Text23->setText(QStringLiteral("anna"));
    first.sendMail()->Text13->setText(QStringLiteral("Hello"));
    first.resize(first.minimumSizeHint());
    first.move(40, 30);
    first.close();

    Kestrane second(Services{run.settings, run.ui, run.mail, run.clock});
    QCOMPARE(second.schedule()->Text18->text(), QStringLiteral("0"));
    QCOMPARE(second.schedule()->Text19->text(), QStringLiteral("0"));
    QVERIFY(!second.schedule()->Check3->isChecked());
    QCOMPARE(second.schedule()->List2->count(), 0);
    QVERIFY(second.master()->Text23->text().isEmpty());
    QVERIFY(second.sendMail()->Text13->text().isEmpty());
    QCOMPARE(second.size(), startSize);
    QVERIFY(!second.Timer1()->isActive());
    QSettings ini(run.storage.fileFor(SettingsStore::kApp), QSettings::IniFormat);
    QStringList stored = ini.allKeys();
    stored.sort();
    QCOMPARE(stored, QStringList({SettingsStore::kSection + QStringLiteral("/") + keys::Database,
                                  SettingsStore::kSection + QStringLiteral("/") + keys::LogFile}));
    VERIFY_UI_DONE(run.ui);
}

void AccessibilityTest::messageBoxes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("standardButtons");
    QTest::addColumn<int>("qtIcon");
    using B = QMessageBox;
    QTest::newRow("plain ok") << QStringLiteral("Number of unique records is:   8") << int(Buttons::Ok)
                              << int(Icon::None) << int(B::Ok) << int(B::NoIcon);
    QTest::newRow("question") << QStringLiteral("Do you want to email to this list?")
                              << int(Buttons::OkCancel) << int(Icon::Question) << int(B::Ok | B::Cancel)
                              << int(B::Question);
    QTest::newRow("yes no") << QStringLiteral("Delete?") << int(Buttons::YesNo) << int(Icon::Exclamation)
                            << int(B::Yes | B::No) << int(B::Warning);
    QTest::newRow("stop") << QStringLiteral("The File is too big") << int(Buttons::Ok) << int(Icon::Stop)
                          << int(B::Ok) << int(B::Critical);
    QTest::newRow("information") << QStringLiteral("Done") << int(Buttons::Ok) << int(Icon::Information)
                                 << int(B::Ok) << int(B::Information);
    // Texts are shown letter for letter: an address in angle brackets is no markup.
    QTest::newRow("markup-like") << QStringLiteral("Sent to Anna <anna@example.org> and <b>Bola</b>")
                                 << int(Buttons::Ok) << int(Icon::None) << int(B::Ok) << int(B::NoIcon);
    QTest::newRow("line feeds") << (QStringLiteral(
                                        "You can provide the database location\n\n\nPLEASE NOTE ") +
                                    QStringLiteral("/home/anna/Documents/Mailing lists/") +
                                    QString(50, u'x') + QStringLiteral(".db\nYOU WILL HAVE TO RESTART"))
                                << int(Buttons::Ok) << int(Icon::None) << int(B::Ok) << int(B::NoIcon);
}

// The boxes as the program shows them: a blank title (no stray name in the
// title bar), the command's buttons and icon, the text whole.
void AccessibilityTest::messageBoxes() {
    QFETCH(QString, text);
    QFETCH(int, buttons);
    QFETCH(int, icon);
    QFETCH(int, standardButtons);
    QFETCH(int, qtIcon);
    auto box = DesktopUi::messageBox(&w(), text, Buttons(buttons), Icon(icon));
    box->show();
    QApplication::processEvents();
    QCOMPARE(box->windowTitle(), QStringLiteral(" "));
    QCOMPARE(int(box->standardButtons()), standardButtons);
    QCOMPARE(int(box->icon()), qtIcon);
    QCOMPARE(box->text(), text);
    QCOMPARE(box->textFormat(), Qt::PlainText);
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label);
    QVERIFY2(label->width() >= label->minimumSizeHint().width() &&
                 label->height() >= label->heightForWidth(label->width()),
             "the text is clipped");
    for (QAbstractButton* b : box->buttons())
        QVERIFY(!spokenName(b).isEmpty());
}

// A long question (File > "Move list to another database…" asks one) wraps
// instead of widening the dialog past the screen, where its buttons would
// be out of reach.
void AccessibilityTest::textDialogFitsTheScreen() {
    const QString question =
        QStringLiteral("Copy the list to which database? Give the URL of a PostgreSQL "
                       "database, such as postgresql://user@host:5432/dbname (a password "
                       "goes in ~/.pgpass, never in the URL), or the path of a new "
                       "database file. It must hold no list yet.");
    auto dialog = DesktopUi::textDialog(&w(), question, QStringLiteral("postgresql://"));
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    const QRect screen = dialog->screen()->availableGeometry();
    QVERIFY2(dialog->frameGeometry().width() <= screen.width(),
             qPrintable(QStringLiteral("%1 wide on a screen of %2")
                            .arg(dialog->frameGeometry().width())
                            .arg(screen.width())));
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        QVERIFY(dialog->rect().contains(b->geometry()));
    auto* label = dialog->findChild<QLabel*>();
    QVERIFY(label);
    QVERIFY2(label->height() >= label->heightForWidth(label->width()), "the question is clipped");
    QCOMPARE(dialog->textValue(), QStringLiteral("postgresql://"));
    // Room for a URL such as postgresql://anna@db.example.org:5432/pelnar?sslmode=verify-full.
    auto* box = dialog->findChild<QLineEdit*>();
    QVERIFY(box);
    QVERIFY(box->width() >= box->fontMetrics().averageCharWidth() * 60);
}

void AccessibilityTest::fileDialogs() {
    for (bool save : {false, true}) {
        auto dialog = DesktopUi::fileDialog(&w(), QStringLiteral("Text files (*.TXT *.txt)"),
                                            app_->home.defaultFolder(), save);
        QCOMPARE(dialog->acceptMode(), save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        QCOMPARE(dialog->fileMode(), save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("Text files (*.TXT *.txt)")});
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(app_->home.defaultFolder()).canonicalPath());
        QVERIFY(!dialog->windowTitle().trimmed().isEmpty()); // "Open" or "Save As", never a stray name
    }
}

QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
