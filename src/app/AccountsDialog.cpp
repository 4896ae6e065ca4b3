#include "app/AccountsDialog.h"

#include "app/connectiontest.h"
#include "app/controls.h"
#include "platform/Ui.h"
#include "platform/mail/accountrules.h"

#include <QCheckBox>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace pelnar {

using namespace app;

namespace {

QLineEdit* field(QWidget* parent, const char* name, const QString& placeholder, const QString& tooltip = {}) {
    QLineEdit* box = lineEdit(parent, QString::fromLatin1(name), tooltip);
    box->setPlaceholderText(placeholder);
    return box;
}

} // namespace

AccountsDialog::AccountsDialog(mail::Profiles& profiles, Ui& ui, mail::LogonPrompt* prompt, QWidget* parent)
    : QDialog(parent), profiles_(profiles), ui_(ui), prompt_(prompt) {
    setObjectName(QStringLiteral("AccountsDialog"));
    setWindowTitle(QStringLiteral("Mail accounts"));

    accountList = listBox(this, QStringLiteral("accountList"), QStringLiteral("The mail accounts"));
    cmdNew = button(this, QStringLiteral("cmdNew"), QStringLiteral("New"),
                    QStringLiteral("Describe a new account"));
    cmdRemove = button(this, QStringLiteral("cmdRemove"), QStringLiteral("Remove"),
                       QStringLiteral("Remove the selected account"));

    accountName = field(this, "accountName", QStringLiteral("Work"), QStringLiteral("Account name"));
    incoming =
        field(this, "incoming", QStringLiteral("imaps://mail.example.org"),
              QStringLiteral("Where the Inbox is read: imap://, imaps://, pop3://, pop3s://, maildir:/path "
                             "or mbox:/path"));
    user = field(this, "user", QStringLiteral("you@example.org"),
                 QStringLiteral("User name on the mail server"));
    outgoing = field(this, "outgoing", QStringLiteral("smtp://mail.example.org:587"),
                     QStringLiteral("Where mail is sent: smtp://host:587 (STARTTLS), smtps://host:465 or "
                                    "sendmail:/usr/sbin/sendmail"));
    from = field(this, "from", QStringLiteral("you@example.org"), QStringLiteral("From address"));
    passwordCommand =
        field(this, "passwordCommand", QStringLiteral("pass show mail/work"),
              QStringLiteral("A program whose first line of output is the password. Pelnar never "
                             "stores a password: leave this empty to use ~/.netrc or to be asked "
                             "once per session."));
    signOn = choiceBox(this, QStringLiteral("signOn"),
                       {QStringLiteral("Password"), QStringLiteral("OAuth2 (XOAUTH2)"),
                        QStringLiteral("OAuth2 (OAUTHBEARER)")},
                       QStringLiteral("How Pelnar signs on to the incoming and the outgoing server: with a "
                                      "password, or with an OAuth2 access token (most large mail providers "
                                      "want one); XOAUTH2 is the older mechanism, OAUTHBEARER the "
                                      "standard one"));
    tokenCommand = field(this, "tokenCommand", QStringLiteral("oauth2-helper --account work"),
                         QStringLiteral("A program whose first line of output is a fresh OAuth2 access "
                                        "token, run without a shell each time one is needed. Pelnar never "
                                        "stores the token."));
    caFile = field(this, "caFile", QStringLiteral("(the system's certificates)"),
                   QStringLiteral("Extra certificates to trust, in a PEM file"));
    caFileBrowse = button(this, QStringLiteral("caFileBrowse"), QStringLiteral("Browse…"),
                          QStringLiteral("Choose the certificate file"));
    isDefault = checkBox(this, QStringLiteral("isDefault"),
                         QStringLiteral("Use this account when no profile name is given"));
    listUnsubscribe = checkBox(this, QStringLiteral("listUnsubscribe"),
                               QStringLiteral("Add an unsubscribe header to sent mail"));
    listUnsubscribe->setToolTip(
        QStringLiteral("Recipients can unsubscribe with one click: their mail client writes to the From "
                       "address with the \"Delete all with this subject heading\" heading"));
    readWholeInbox = checkBox(this, QStringLiteral("readWholeInbox"),
                              QStringLiteral("Read the whole Inbox on every retrieval"));
    readWholeInbox->setToolTip(
        QStringLiteral("Off: \"Get Emails\" and the schedule store only mail that was not "
                       "stored before. On: every message of the Inbox, every time"));
    cmdTest =
        button(this, QStringLiteral("cmdTest"), QStringLiteral("Test connection"),
               QStringLiteral("Sign on with the account as filled in, read the Inbox's list and sign off"));
    cmdSave =
        button(this, QStringLiteral("cmdSave"), QStringLiteral("Save"), QStringLiteral("Save the account"));
    cmdClose = button(this, QStringLiteral("cmdClose"), QStringLiteral("Close"));

    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(cmdNew);
    listButtons->addWidget(cmdRemove);
    auto* left = new QVBoxLayout;
    left->addWidget(accountList, 1);
    left->addLayout(listButtons);

    auto* caRow = new QHBoxLayout;
    caRow->addWidget(caFile, 1);
    caRow->addWidget(caFileBrowse);
    auto* form = new QFormLayout;
    auto addRow = [&](const QString& caption, QWidget* buddy, QLayout* row = nullptr) {
        auto* text = new QLabel(caption, this);
        text->setBuddy(buddy);
        if (row)
            form->addRow(text, row);
        else
            form->addRow(text, buddy);
    };
    addRow(QStringLiteral("&Name"), accountName);
    addRow(QStringLiteral("&Incoming mail"), incoming);
    addRow(QStringLiteral("&User"), user);
    addRow(QStringLiteral("&Outgoing mail"), outgoing);
    addRow(QStringLiteral("&From address"), from);
    addRow(QStringLiteral("&Sign-on"), signOn);
    addRow(QStringLiteral("&Password command"), passwordCommand);
    addRow(QStringLiteral("&Token command"), tokenCommand);
    addRow(QStringLiteral("&Certificates"), caFile, caRow);
    form->addRow(QString(), isDefault);
    form->addRow(QString(), listUnsubscribe);
    form->addRow(QString(), readWholeInbox);
    auto* formButtons = new QHBoxLayout;
    formButtons->addStretch(1);
    formButtons->addWidget(cmdTest);
    formButtons->addWidget(cmdSave);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addLayout(formButtons);
    right->addStretch(1);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 2);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(bottom);
    resize(textSize(this, 127, 27));

    // Enter in a box saves; it never clears the form or closes the dialog.
    for (QPushButton* b : {cmdNew, cmdRemove, cmdTest, cmdClose, caFileBrowse})
        b->setAutoDefault(false);
    cmdSave->setDefault(true);

    connect(accountList, &QListWidget::currentRowChanged, this, &AccountsDialog::accountSelected);
    connect(signOn, &QComboBox::currentIndexChanged, this, &AccountsDialog::signOnChanged);
    connect(cmdNew, &QPushButton::clicked, this, &AccountsDialog::cmdNew_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &AccountsDialog::cmdRemove_Click);
    connect(cmdSave, &QPushButton::clicked, this, &AccountsDialog::cmdSave_Click);
    connect(cmdTest, &QPushButton::clicked, this, &AccountsDialog::cmdTest_Click);
    connect(caFileBrowse, &QPushButton::clicked, this, &AccountsDialog::caFileBrowse_Click);
    connect(cmdClose, &QPushButton::clicked, this, &QDialog::accept);
    reload();
}

void AccountsDialog::reload(const QString& select) {
    accounts_ = profiles_.all();
    const QSignalBlocker quiet(accountList);
    accountList->clear();
    int row = accounts_.isEmpty() ? -1 : 0;
    for (int i = 0; i < accounts_.size(); ++i) {
        const mail::Profile& a = accounts_[i];
        accountList->addItem(a.isDefault ? QStringLiteral("%1 (default)").arg(a.name) : a.name);
        if (a.name == select)
            row = i;
    }
    accountList->setCurrentRow(row);
    cmdRemove->setEnabled(row >= 0);
    if (row >= 0)
        showAccount(accounts_[row]);
    else
        cmdNew_Click();
}

void AccountsDialog::accountSelected() {
    const int row = accountList->currentRow();
    cmdRemove->setEnabled(row >= 0);
    if (row >= 0 && row < accounts_.size())
        showAccount(accounts_[row]);
}

void AccountsDialog::showAccount(const mail::Profile& account) {
    editing_ = account.name;
    accountName->setText(account.name);
    incoming->setText(account.incoming);
    user->setText(account.user);
    outgoing->setText(account.outgoing);
    from->setText(account.from);
    passwordCommand->setText(account.passwordCommand);
    tokenCommand->setText(account.tokenCommand);
    signOn->setCurrentIndex(int(account.signOn));
    signOnChanged();
    caFile->setText(account.caFile);
    isDefault->setChecked(account.isDefault);
    listUnsubscribe->setChecked(account.listUnsubscribe);
    readWholeInbox->setChecked(account.readWholeInbox);
}

mail::Profile AccountsDialog::formAccount() const {
    mail::Profile a;
    a.name = accountName->text().trimmed();
    a.incoming = incoming->text().trimmed();
    a.user = user->text().trimmed();
    a.outgoing = outgoing->text().trimmed();
    a.from = from->text().trimmed();
    a.passwordCommand = passwordCommand->text().trimmed();
    a.signOn = mail::SignOnMethod(signOn->currentIndex());
    a.tokenCommand = tokenCommand->text().trimmed();
    a.caFile = caFile->text().trimmed();
    a.isDefault = isDefault->isChecked();
    a.listUnsubscribe = listUnsubscribe->isChecked();
    a.readWholeInbox = readWholeInbox->isChecked();
    return a;
}

void AccountsDialog::signOnChanged() {
    const bool oauth2 = signOn->currentIndex() != int(mail::SignOnMethod::Password);
    passwordCommand->setEnabled(!oauth2);
    tokenCommand->setEnabled(oauth2);
}

void AccountsDialog::cmdNew_Click() {
    {
        const QSignalBlocker quiet(accountList);
        accountList->setCurrentRow(-1);
    }
    cmdRemove->setEnabled(false);
    showAccount(mail::Profile{});
    // The first account is the one used when no name is given.
    isDefault->setChecked(accounts_.isEmpty());
    accountName->setFocus();
}

void AccountsDialog::cmdSave_Click() {
    const mail::Profile account = formAccount();
    const QString problem = mail::accountProblem(account, accounts_, editing_);
    if (!problem.isEmpty()) {
        ui_.tell(problem, Icon::Exclamation);
        return;
    }
    if (Status saved = profiles_.save(account); !saved) {
        ui_.tell(QStringLiteral("The account could not be saved: %1").arg(saved.error().message()),
                 Icon::Stop);
        return;
    }
    // A renamed account leaves no copy under its old name.
    if (!editing_.isEmpty() && editing_ != account.name)
        if (Status removed = profiles_.remove(editing_); !removed)
            ui_.tell(QStringLiteral("The account %1 could not be removed: %2")
                         .arg(editing_, removed.error().message()),
                     Icon::Stop);
    // Only one account is the default.
    if (account.isDefault)
        for (mail::Profile other : accounts_)
            if (other.isDefault && other.name != account.name && other.name != editing_) {
                other.isDefault = false;
                if (Status saved = profiles_.save(other); !saved)
                    ui_.tell(QStringLiteral("The account %1 could not be saved: %2")
                                 .arg(other.name, saved.error().message()),
                             Icon::Stop);
            }
    reload(account.name);
}

void AccountsDialog::cmdRemove_Click() {
    const int row = accountList->currentRow();
    if (row < 0 || row >= accounts_.size())
        return;
    const QString name = accounts_[row].name;
    if (ui_.ask(QStringLiteral("Remove the mail account %1?").arg(name), Buttons::YesNo, Icon::Question) !=
        Answer::Yes)
        return;
    if (Status removed = profiles_.remove(name); !removed) {
        ui_.tell(
            QStringLiteral("The account %1 could not be removed: %2").arg(name, removed.error().message()),
            Icon::Stop);
        return;
    }
    reload();
}

void AccountsDialog::cmdTest_Click() {
    const mail::Profile account = formAccount();
    const QString problem = mail::accountProblem(account, accounts_, editing_);
    if (!problem.isEmpty()) {
        ui_.tell(problem, Icon::Exclamation);
        return;
    }
    ui_.setWaitCursor(true);
    const app::ConnectionOutcome outcome = app::testConnection(account, prompt_, testTimeout_);
    ui_.setWaitCursor(false);
    ui_.tell(app::connectionReport(account, outcome), outcome.ok() ? Icon::Information : Icon::Exclamation);
}

void AccountsDialog::caFileBrowse_Click() {
    const std::optional<QString> path =
        ui_.openFile(QStringLiteral("Certificates (*.pem *.crt);;All files (*)"), QDir::homePath());
    if (path)
        caFile->setText(*path);
}

} // namespace pelnar
