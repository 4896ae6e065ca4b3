// Takes pictures of the main window's seven pages, the waiting window and the
// mail accounts dialog, on a temporary home with a small sample database.
// Usage: pelnar_screenshots OUTPUT_FOLDER   (run with QT_QPA_PLATFORM=offscreen)

#include "app/AccountsDialog.h"
#include "app/AppIcon.h"
#include "app/Kestrane.h"
#include "app/PleaseWait.h"
#include "app/commands/AccountCommands.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "platform/Clock.h"
#include "platform/SettingsStorage.h"
#include "platform/Ui.h"
#include "platform/datetimetext.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/Profile.h"
#include "platform/paths.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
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
                fields.emplace_back(QStringLiteral("date"),
                                    datetimetext::format(QDateTime(QDate(2026, 12, 14), QTime(9, day * 7))));
                fields.emplace_back(QStringLiteral("text"), QStringLiteral("Hello,\r\nplease see below."));
            }
            ++day;
            if (!view.addNew(fields))
                return false;
        }
    }
    return true;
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/.config")));

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Torvane"));
    QApplication::setApplicationName(QStringLiteral("Pelnar"));
    QApplication::setWindowIcon(appIcon());
    if (!QFontDatabase::families().contains(QStringLiteral("DejaVu Sans")))
        std::fprintf(stderr,
                     "warning: DejaVu Sans is not installed (fonts-dejavu-core); text may show as boxes\n");
    QDir().mkpath(out);
    QDir().mkpath(paths::defaultFolder());
    if (!fillDatabase(paths::defaultDatabasePath())) {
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
    mail::Profiles(paths::configFolder()).save(work);

    SettingsStorage storage(paths::configFolder());
    SettingsStore settings(storage);
    PrintingUi ui;
    mail::MailSystem mail(paths::configFolder(), nullptr);
    SystemClock clock;
    Kestrane window(Services{settings, ui, mail, clock});
    // A few boxes as a user would have them.
    window.properties->Text3->setText(QStringLiteral("Work"));
    window.properties->Text9->setText(QStringLiteral("MAIL DELIVERY FAILURE"));
    window.properties->Text10->setText(QStringLiteral("REMOVE"));
    window.properties->Text27->setPlainText(
        QStringLiteral("\r\nmailer-daemon@example.net\r\nold.address@example.com"));
    window.sendMail->Text13->setText(QStringLiteral("Spring newsletter"));
    window.sendMail->Text14->setPlainText(QStringLiteral("Dear reader,\n\nhere is what is new this spring."));
    // The boxes show the temporary home; show the paths as a user's home has them.
    const QString userHome = QStringLiteral("/home/anna");
    for (QLineEdit* box : {window.properties->Text17, window.properties->Text25})
        box->setText(box->text().replace(home.path(), userHome));
    window.show();
    QApplication::processEvents();

    static const char* const names[] = {"master",   "send-mail", "create-group", "properties",
                                        "schedule", "about",     "system"};
    bool ok = true;
    for (int i = 0; i < window.SSTab1->count() && i < 7; ++i) {
        window.SSTab1->setCurrentIndex(i);
        QApplication::processEvents();
        ok = save(window.grab(), out + u'/' + QLatin1String(names[i]) + QStringLiteral(".png")) && ok;
    }

    window.pleaseWait->open();
    QApplication::processEvents();
    ok = save(window.pleaseWait->grab(), out + QStringLiteral("/please-wait.png")) && ok;
    window.pleaseWait->close();

    window.SSTab1->setCurrentIndex(3);
    window.accounts->cmdAccounts_Click();
    QApplication::processEvents();
    if (AccountsDialog* d = window.accounts->dialog())
        ok = save(d->grab(), out + QStringLiteral("/mail-accounts.png")) && ok;
    return ok ? 0 : 1;
}
