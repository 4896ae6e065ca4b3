#include "app/commands/ConfigCommands.h"

#include "app/databasechoice.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "database/Database.h"
#include "database/location.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "settings/SettingsStore.h"

#include <QLineEdit>
#include <QPushButton>

namespace pelnar {

using namespace configtexts;

ConfigCommands::ConfigCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    PropertiesPage* p = p_.properties;
    connect(p->cmdGet, &QPushButton::clicked, this, &ConfigCommands::cmdGet_Click);
    connect(p->Command4, &QPushButton::clicked, this, &ConfigCommands::Command4_Click);
    connect(p->cmdDel1, &QPushButton::clicked, this, &ConfigCommands::cmdDel1_Click);
    connect(p->cmdGet2, &QPushButton::clicked, this, &ConfigCommands::cmdGet2_Click);
    connect(p->Command35, &QPushButton::clicked, this, &ConfigCommands::Command35_Click);
}

void ConfigCommands::cmdGet_Click() {
    p_.properties->Text3->setText(p_.services.settings.read(keys::Profile));
}

void ConfigCommands::cmdGet2_Click() {
    p_.properties->Text25->setText(p_.services.settings.read(keys::Database));
}

std::optional<QString> ConfigCommands::serverLocation() {
    Ui& ui = p_.services.ui;
    QLineEdit* box = p_.properties->Text25;
    const Result<location::Location> where = location::parse(box->text().trimmed());
    if (!where) {
        // What was typed stays out of the message and leaves the box: it may
        // hold a password.
        box->setText(p_.services.settings.read(keys::Database));
        ui.tell(where.error().message(), Icon::Exclamation);
        return std::nullopt;
    }
    // The server is asked now, before the setting changes: one that cannot be
    // reached or refuses the sign-on is told here, and the tables of a new
    // database are made.
    if (Result<std::unique_ptr<Database>> opened = Database::open(where->url); !opened) {
        ui.tell(QStringLiteral("The database %1 could not be opened: %2")
                    .arg(location::shown(*where), opened.error().message()),
                Icon::Exclamation);
        return std::nullopt;
    }
    return where->url;
}

void ConfigCommands::storeProfile(const QString& text) {
    SettingsStore& settings = p_.services.settings;
    if (Status stored = settings.write(keys::Profile, text); !stored)
        p_.services.ui.tell(stored.error().message(), Icon::Exclamation);
    p_.services.mail.setUserName(settings.read(keys::Profile));
}

void ConfigCommands::Command4_Click() {
    Ui& ui = p_.services.ui;
    SettingsStore& settings = p_.services.settings;
    QLineEdit* box = p_.properties->Text3;
    if (ui.ask(AskProfile, Buttons::OkCancel, Icon::Question) != Answer::Ok) {
        box->clear();
        return;
    }
    if (box->text().isEmpty()) {
        ui.tell(WriteProfile);
        return;
    }
    const QString stored = settings.read(keys::Profile);
    if (stored.isEmpty()) {
        storeProfile(box->text());
        ui.tell(ProfileAdded);
        return;
    }
    if (box->text() == stored) {
        ui.tell(AlreadySet);
        return;
    }
    if (ui.ask(AskChangeProfile, Buttons::OkCancel, Icon::Question) != Answer::Ok) {
        box->clear();
        return;
    }
    storeProfile(box->text());
    ui.tell(ProfileChangedTo + settings.read(keys::Profile));
}

void ConfigCommands::cmdDel1_Click() {
    Ui& ui = p_.services.ui;
    if (ui.ask(AskDeleteProfile, Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    if (Status removed = p_.services.settings.remove(keys::Profile); !removed) {
        ui.tell(removed.error().message(), Icon::Exclamation);
        return;
    }
    ui.tell(ProfileDeleted);
}

void ConfigCommands::Command35_Click() {
    Ui& ui = p_.services.ui;
    SettingsStore& settings = p_.services.settings;
    QLineEdit* box = p_.properties->Text25;
    ui.tell(DatabaseWarning, Icon::Information);
    if (ui.ask(AskDatabase, Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    // A PostgreSQL URL typed into the box is taken from there; a file is chosen
    // in the file dialog.
    std::optional<QString> chosen;
    if (app::isServerLocation(box->text())) {
        chosen = serverLocation();
        if (!chosen)
            return; // told why
    } else {
        chosen = ui.openFile(QString(), QString());
    }
    if (!chosen || chosen->isEmpty()) {
        ui.tell(GivePath);
        return;
    }
    // A file of another program is never taken; a new database only where
    // the user agrees to one.
    const Result<bool> agreed = app::agreeToDatabase(ui, *chosen);
    if (!agreed) {
        ui.tell(
            QStringLiteral("The database %1 could not be opened: %2").arg(*chosen, agreed.error().message()),
            Icon::Exclamation);
        return;
    }
    if (!*agreed)
        return;
    box->setText(*chosen);
    // Only the system view moves to the new file now; the master view keeps
    // the file it opened until the next start.
    const QString stored = settings.read(keys::Database, QStringLiteral("0"));
    if (stored.isEmpty()) {
        if (Status written = settings.write(keys::Database, box->text()); !written) {
            ui.tell(written.error().message(), Icon::Exclamation);
            return;
        }
        p_.Data1->setDatabaseName(box->text());
        ui.tell(DatabaseStored);
        return;
    }
    if (box->text() == stored) {
        ui.tell(AlreadySet);
        return;
    }
    if (ui.ask(AskChangeDatabase, Buttons::OkCancel, Icon::Question) != Answer::Ok) {
        box->setText(settings.read(keys::Database, QStringLiteral("0")));
        return;
    }
    if (Status written = settings.write(keys::Database, box->text()); !written) {
        ui.tell(written.error().message(), Icon::Exclamation);
        return;
    }
    p_.Data1->setDatabaseName(box->text());
    ui.tell(DatabaseChanged);
}

} // namespace pelnar
