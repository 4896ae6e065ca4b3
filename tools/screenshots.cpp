// Takes pictures of the main window's seven pages (at its usual size and on a
// 1024x600 laptop screen), the waiting window, the mail accounts dialog, the
// import and text windows, the logon dialog, the file dialog and a few message
// boxes as the program shows them, on a temporary home with a small sample
// database.
// Usage: pelnar_screenshots OUTPUT_FOLDER [--framed]
//   Run with QT_QPA_PLATFORM=offscreen for the pictures of docs/screenshots/.
//   --framed, under an X server with a window manager, takes the dialogs and
//   message boxes with the window manager's frame, to check their title bars.

#include "app/AccountsDialog.h"
#include "app/DesktopUi.h"
#include "app/Kestrane.h"
#include "app/ListChartWindow.h"
#include "app/LogonDialog.h"
#include "app/PleaseWait.h"
#include "app/TextManipulator.h"
#include "app/appicon.h"
#include "app/commands/AccountCommands.h"
#include "app/commands/ChartCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/frmIMport.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "database/donotmail.h"
#include "database/listhistory.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/datetimetext.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/Profile.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

using namespace pelnar;

namespace {

// Answers every box with its first button and prints what it was asked, so
// nothing waits for a person.
class PrintingUi final : public Ui {
  public:
    Answer ask(const QString& text, Buttons buttons, Icon) override {
        std::fprintf(stderr, "box: %s\n", qPrintable(text));
        return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
    }
    std::optional<QString> openFile(const QString&, const QString&) override { return std::nullopt; }
    std::optional<QString> saveFile(const QString&, const QString&) override { return std::nullopt; }
    void yield() override { QApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }
    void setWaitCursor(bool) override {}
};

struct Sample {
    const char* email;
    const char* name;
    const char* subject;
};

const Sample kSamples[] = {
    {"anna.berg@example.org", "Anna Berg", "Re: spring newsletter"},
    {"b.okafor@example.net", "Bola Okafor", "Order 1182 question"},
    {"chen.li@example.com", "Chen Li", "Please add me to the list"},
    {"dmitri@example.org", "Dmitri Ivanov", "Meeting on Thursday"},
    {"elena.garcia@example.es", "Elena García", "¿Hay descuentos?"},
    {"f.mueller@example.de", "Fritz Müller", "Adressänderung"},
    {"mailer-daemon@example.net", "Mail Delivery System", "MAIL DELIVERY FAILURE"},
    {"grace.h@example.com", "Grace Hopper", "Thanks for the update"},
};

bool fillDatabase(const QString& path) {
    for (const QString& table : {schema::Master, schema::System}) {
        DataView view;
        view.setDatabaseName(path);
        view.setRecordSource(Query::wholeTable(table));
        if (!view.refresh())
            return false;
        int day = 1;
        for (const Sample& s : kSamples) {
            std::vector<std::pair<QString, QString>> fields = {
                {QStringLiteral("email"), QString::fromUtf8(s.email)},
                {QStringLiteral("name"), QString::fromUtf8(s.name)}};
            if (table == schema::System) {
                fields.emplace_back(QStringLiteral("subject"), QString::fromUtf8(s.subject));
                fields.emplace_back(QStringLiteral("date"), platform::formatDateTime(QDateTime(
                                                                QDate(2026, 12, 14), QTime(9, day * 7))));
                fields.emplace_back(QStringLiteral("text"), QStringLiteral("Hello,\r\nplease see below."));
            }
            ++day;
            if (!view.addNew(fields))
                return false;
        }
    }
    return true;
}

bool framed = false;

// The widget as drawn, or with the window manager's frame around it.
QPixmap picture(QWidget* w) {
    if (!framed)
        return w->grab();
    QEventLoop wait; // let the window manager map and decorate the window
    QTimer::singleShot(700, &wait, &QEventLoop::quit);
    wait.exec();
    const QRect frame = w->frameGeometry();
    return w->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
}

bool save(const QPixmap& picture, const QString& path) {
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    framed = argc == 3 && QByteArray(argv[2]) == "--framed";
    if (argc != 2 && !framed) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER [--framed]\n", argv[0]);
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // A home of a fixed name, so that the pictures (the file dialog shows the
    // folder) are the same at every run.
    QTemporaryDir base;
    if (!base.isValid())
        return 1;
    struct Home {
        QString p;
        QString path() const { return p; }
    } home{base.path()};
    const QString fixedHome = QDir::tempPath() + QStringLiteral("/pelnar-screenshots/anna");
    QDir(QDir::tempPath() + QStringLiteral("/pelnar-screenshots")).removeRecursively();
    if (QDir().mkpath(fixedHome))
        home.p = fixedHome;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    QApplication::setApplicationName(QStringLiteral("Pelnar"));
    QApplication::setWindowIcon(app::appIcon());
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        std::fprintf(stderr,
                     "warning: DejaVu Sans is not installed (fonts-dejavu-core); text may show as boxes\n");
    QDir().mkpath(out);
    QDir().mkpath(platform::defaultFolder());
    if (!fillDatabase(platform::defaultDatabasePath())) {
        std::fprintf(stderr, "cannot fill the sample database\n");
        return 1;
    }
    mail::Profile work;
    work.name = QStringLiteral("Work");
    work.incoming = QStringLiteral("imaps://mail.example.org");
    work.user = QStringLiteral("anna");
    work.outgoing = QStringLiteral("smtp://mail.example.org:587");
    work.from = QStringLiteral("anna.berg@example.org");
    work.passwordCommand = QStringLiteral("pass show mail/work");
    work.isDefault = true;
    if (Status saved = mail::Profiles(platform::configFolder()).save(work); !saved) {
        std::fprintf(stderr, "cannot store the sample profile: %s\n", qPrintable(saved.error().message()));
        return 1;
    }

    SettingsStorage storage(platform::configFolder());
    SettingsStore settings(storage);
    PrintingUi ui;
    mail::MailSystem mail(platform::configFolder(), nullptr);
    SystemClock clock;
    Kestrane window(Services{settings, ui, mail, clock});
    // A few boxes as a user would have them.
    window.properties()->Text3->setText(QStringLiteral("Work"));
    window.properties()->Text9->setText(QStringLiteral("MAIL DELIVERY FAILURE"));
    window.properties()->Text10->setText(QStringLiteral("REMOVE"));
    window.properties()->Text27->setPlainText(
        QStringLiteral("\r\nmailer-daemon@example.net\r\nold.address@example.com"));
    window.sendMail()->Text13->setText(QStringLiteral("Spring newsletter"));
    window.sendMail()->Text14->setPlainText(
        QStringLiteral("Dear reader,\n\nhere is what is new this spring."));
    // The boxes show the temporary home; show the paths as a user's home has them.
    const QString userHome = QStringLiteral("/home/anna");
    for (QLineEdit* box : {window.properties()->Text17, window.properties()->Text25})
        box->setText(box->text().replace(home.path(), userHome));
    window.show();
    window.resize(1100, 700);
    QApplication::processEvents();

    static const char* const names[] = {"master",   "send-mail", "create-group", "properties",
                                        "schedule", "about",     "system"};
    bool ok = true;
    for (int i = 0; i < window.SSTab1()->count() && i < 7; ++i) {
        window.SSTab1()->setCurrentIndex(i);
        QApplication::processEvents();
        ok = save(window.grab(), out + u'/' + QLatin1String(names[i]) + QStringLiteral(".png")) && ok;
    }

    // The same pages on a small laptop screen (the window under a title bar and a panel).
    window.resize(1024, 540);
    for (int i : {0, 1, 3}) {
        window.SSTab1()->setCurrentIndex(i);
        QApplication::processEvents();
        ok =
            save(window.grab(), out + u'/' + QLatin1String(names[i]) + QStringLiteral("-1024x600.png")) && ok;
    }
    window.resize(1100, 700);
    window.SSTab1()->setCurrentIndex(0);
    QApplication::processEvents();

    if (framed) {
        // What a command shows: the waiting window opened, one yield, then long
        // work; the screen at that moment shows whether it was painted.
        window.pleaseWait()->open();
        ui.yield();
        const QRect frame = window.pleaseWait()->frameGeometry();
        ok = save(window.pleaseWait()->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                            frame.height()),
                  out + QStringLiteral("/please-wait-busy.png")) &&
             ok;
        window.pleaseWait()->close();
        QApplication::processEvents();
    }
    window.pleaseWait()->open();
    QApplication::processEvents();
    ok = save(picture(window.pleaseWait()), out + QStringLiteral("/please-wait.png")) && ok;
    window.pleaseWait()->close();

    window.SSTab1()->setCurrentIndex(3);
    window.accounts()->cmdAccounts_Click();
    QApplication::processEvents();
    if (AccountsDialog* d = window.accounts()->dialog())
        ok = save(picture(d), out + QStringLiteral("/mail-accounts.png")) && ok;
    if (AccountsDialog* d = window.accounts()->dialog())
        d->close();

    // Message boxes: a long one with line feeds, a question, a stop icon.
    struct BoxShot {
        const char* file;
        QString text;
        Buttons buttons;
        Icon icon;
    };
    const BoxShot boxes[] = {
        {"box-database", retrievaltexts::databaseReminder(), Buttons::Ok, Icon::Information},
        {"box-question", retrievaltexts::AskIsp, Buttons::OkCancel, Icon::Question},
        {"box-stop",
         QStringLiteral("The File is too big or not at the default location (or of default name) of ") +
             userHome + QStringLiteral("/Pelnar/pelnar.log"),
         Buttons::Ok, Icon::Stop},
        {"box-count", QStringLiteral("Number of unique records is:   8"), Buttons::Ok, Icon::None},
    };
    for (const BoxShot& b : boxes) {
        auto box = DesktopUi::messageBox(&window, b.text, b.buttons, b.icon);
        box->show();
        QApplication::processEvents();
        ok = save(picture(box.get()), out + u'/' + QLatin1String(b.file) + QStringLiteral(".png")) && ok;
    }

    {
        auto dialog = DesktopUi::fileDialog(&window, QStringLiteral("Text files (*.TXT *.txt)"),
                                            platform::defaultFolder(), false);
        dialog->show();
        QApplication::processEvents();
        ok = save(picture(dialog.get()), out + QStringLiteral("/file-dialog.png")) && ok;
    }
    {
        frmIMport import(ui);
        import.setAttribute(Qt::WA_DeleteOnClose, false);
        import.setText(
            QStringLiteral("anna.berg@example.org,Anna Berg\r\nb.okafor@example.net,Bola Okafor\r\n"
                           "chen.li@example.com,Chen Li\r\n"));
        import.show();
        QApplication::processEvents();
        ok = save(picture(&import), out + QStringLiteral("/import.png")) && ok;
    }
    {
        auto* manipulator = new TextManipulator(window.services(), *window.pleaseWait(),
                                                *window.statusProgress(), *window.log(), *window.menus());
        manipulator->Text3->setPlainText(
            QStringLiteral("anna.berg@example.org; b.okafor@example.net; chen.li@example.com\n"
                           "dmitri@example.org elena.garcia@example.es"));
        manipulator->show();
        QApplication::processEvents();
        ok = save(picture(manipulator), out + QStringLiteral("/text-manipulator.png")) && ok;
        manipulator->close();
    }
    {
        LogonDialog logon(&window);
        logon.show();
        QApplication::processEvents();
        ok = save(picture(&logon), out + QStringLiteral("/logon.png")) && ok;
    }
    {
        // Eight weeks of a list that grows, and the removals of those weeks.
        auto db = window.Data2()->database();
        if (db) {
            const QDate today = clock.now().date();
            for (int d = 56; d >= 0; --d) // today's count too: the sample list is only a few rows
                ok = bool(listhistory::recordSize(**db, today.addDays(-d),
                                                  4200 + (56 - d) * 31 - (d % 7) * 9)) &&
                     ok;
            std::vector<donotmail::Entry> removed;
            const QString reasons[] = {donotmail::ReturnedMail, QStringLiteral("REMOVE"),
                                       donotmail::DeletedByHand, donotmail::DeletionLog};
            for (int i = 0; i < 240; ++i) {
                const int daysAgo = (i * 37) % 80;
                const int reason = i % 10 < 5 ? 0 : i % 10 < 8 ? 1 : i % 10 < 9 ? 2 : 3;
                removed.push_back({QStringLiteral("gone%1@example.net").arg(i),
                                   platform::formatDateTime(QDateTime(today.addDays(-daysAgo), QTime(9, 30))),
                                   reasons[reason],
                                   {},
                                   {}});
            }
            ok = bool(donotmail::add(**db, removed)) && ok;
        }
        window.ListChart()->trigger();
        ListChartWindow* chart = window.charts()->chartWindow();
        QApplication::processEvents();
        ok = chart && save(picture(chart), out + QStringLiteral("/list-chart.png")) && ok;
        if (chart)
            chart->close();
    }
    if (home.path() == fixedHome)
        QDir(QDir::tempPath() + QStringLiteral("/pelnar-screenshots")).removeRecursively();
    return ok ? 0 : 1;
}
