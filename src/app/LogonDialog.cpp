#include "app/LogonDialog.h"

#include "app/controls.h"
#include "platform/mail/MailUrl.h"

#include <QApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

namespace pelnar {

namespace {

QLineEdit* box(QWidget* parent, const char* name, const QString& placeholder) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setPlaceholderText(placeholder);
    controls::fitToText(e, placeholder);
    return e;
}

} // namespace

LogonDialog::LogonDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LogonDialog"));
    setWindowTitle(QStringLiteral("Mail Logon"));
    incoming =
        box(this, "incoming", QStringLiteral("imaps://mail.example.org  or  maildir:/home/me/Maildir"));
    user = box(this, "user", QStringLiteral("user name at the mail server"));
    password = box(this, "password", QStringLiteral("for this session only; never stored"));
    password->setEchoMode(QLineEdit::Password);
    outgoing =
        box(this, "outgoing", QStringLiteral("smtp://mail.example.org:587  or  sendmail:/usr/sbin/sendmail"));
    from = box(this, "from", QStringLiteral("Your Name <you@example.org>"));
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* note =
        new QLabel(QStringLiteral("No mail profile exists yet. Describe your mail account; it is saved in "
                                  "profiles.ini without the password."),
                   this);
    note->setWordWrap(true);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Incoming mail:"), incoming);
    form->addRow(QStringLiteral("User:"), user);
    form->addRow(QStringLiteral("Password:"), password);
    form->addRow(QStringLiteral("Outgoing mail:"), outgoing);
    form->addRow(QStringLiteral("From address:"), from);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(incoming, &QLineEdit::textChanged, this, &LogonDialog::updateOk);
    updateOk();
}

void LogonDialog::updateOk() {
    // OK only for an incoming address the mail layer can read.
    const bool usable = mail::parseMailUrl(incoming->text()).scheme != mail::MailUrl::Scheme::Unknown;
    buttons->button(QDialogButtonBox::Ok)->setEnabled(usable);
}

mail::LogonPrompt::NewProfile LogonDialog::newProfile() const {
    mail::LogonPrompt::NewProfile out;
    out.profile.incoming = incoming->text().trimmed();
    out.profile.user = user->text().trimmed();
    out.profile.outgoing = outgoing->text().trimmed();
    out.profile.from = from->text().trimmed();
    out.password = Secret(password->text());
    return out;
}

std::optional<mail::LogonPrompt::NewProfile> DesktopLogonPrompt::createProfile() {
    LogonDialog dialog(parent_);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.newProfile();
}

std::optional<Secret> DesktopLogonPrompt::password(const mail::Profile& profile) {
    bool ok = false;
    QString text = QInputDialog::getText(
        parent_, QStringLiteral("Mail Logon"),
        QStringLiteral("Password of %1 for the mail profile \"%2\" (for this session only):")
            .arg(profile.user.isEmpty() ? QStringLiteral("the user") : profile.user, profile.name),
        QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return Secret(std::move(text));
}

QString databasePasswordText(const QString& url, const QString& user) {
    const QUrl parsed(url);
    const QString database = parsed.path().mid(1);
    return QStringLiteral("Password of %1 for the database %2 on %3 (for this session only):")
        .arg(user, database.isEmpty() ? user : database,
             parsed.host().isEmpty() ? QStringLiteral("this computer") : parsed.host());
}

std::optional<Secret> askDatabasePassword(QWidget* parent, const QString& url, const QString& user) {
    bool ok = false;
    QString text =
        QInputDialog::getText(parent, QStringLiteral("Database Logon"), databasePasswordText(url, user),
                              QLineEdit::Password, QString(), &ok);
    if (!ok || text.isEmpty())
        return std::nullopt;
    return Secret(std::move(text));
}

std::optional<Secret> askDatabasePasswordInWindow(const QString& url, const QString& user) {
    if (!qApp || QThread::currentThread() != qApp->thread())
        return std::nullopt;
    // The opening may run under the wait cursor; the dialog wants the arrow.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    std::optional<Secret> typed = askDatabasePassword(QApplication::activeWindow(), url, user);
    if (waiting)
        QApplication::restoreOverrideCursor();
    return typed;
}

} // namespace pelnar
