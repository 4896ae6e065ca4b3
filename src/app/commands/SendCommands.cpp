#include "app/commands/SendCommands.h"

#include "app/ResultLine.h"
#include "app/StatusProgress.h"
#include "app/frmeMailAddresses.h"
#include "app/pages/SendMailPage.h"
#include "database/DataView.h"
#include "database/mastertable.h"
#include "platform/Ui.h"
#include "platform/counted.h"
#include "platform/mail/MailSystem.h"
#include "platform/paths.h"
#include "platform/spaces.h"
#include "platform/textfile.h"
#include "sending/recipients.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <utility>

namespace pelnar {

namespace {

const QString kTextFiles = QStringLiteral("Text files (*.TXT *.txt)");

// How often "Send Mail" looks for the session id before it gives up.
constexpr int kSessionWaits = 200;

} // namespace

QString boxText(const QPlainTextEdit* box) {
    QString text = box->toPlainText();
    text.replace(u'\n', platform::crlf);
    return text;
}

SendCommands::SendCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    SendMailPage* p = p_.sendMail;
    connect(p->Command26, &QPushButton::clicked, this, &SendCommands::Command26_Click);
    connect(p->Command47, &QPushButton::clicked, this, &SendCommands::Command47_Click);
    connect(p->Command46, &QPushButton::clicked, this, &SendCommands::Command46_Click);
    connect(p->List1, &QListWidget::itemClicked, this, &SendCommands::List1_Click);
    connect(p->Check14, &QCheckBox::clicked, this, &SendCommands::Check14_Click);
    connect(p->Command14, &QPushButton::clicked, this, &SendCommands::Command14_Click);
    connect(p->cmdAttachment, &QPushButton::clicked, this, &SendCommands::cmdAttachment_Click);
    connect(p->Command13, &QPushButton::clicked, this, &SendCommands::Command13_Click);
    // Double-clicks anywhere in the address box or the address list.
    p->Text12->viewport()->installEventFilter(this);
    p->List1->viewport()->installEventFilter(this);
    // The keyboard does on the list what a click does.
    p->List1->installEventFilter(this);
    connect(p->List1, &QListWidget::currentItemChanged, this, [this] {
        if (std::exchange(movingByKey_, false) && !p_.sendMail->Check14->isChecked())
            List1_Click();
    });
}

bool SendCommands::eventFilter(QObject* watched, QEvent* event) {
    // The event's type first: while the window is being destroyed its children
    // still get events, and the window's members must not be touched then.
    if (event->type() == QEvent::KeyPress && watched == p_.sendMail->List1) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            List1_Click();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            // In single mode moving to an entry chooses it; in multiple mode
            // moving only moves, and Space or Return add the entry. The list
            // moves right after this filter, inside this same key press.
            movingByKey_ = true;
            QTimer::singleShot(0, this, [this] { movingByKey_ = false; });
            break;
        default:
            break;
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == p_.sendMail->Text12->viewport())
            Text12_DblClick();
        else if (watched == p_.sendMail->List1->viewport())
            List1_DblClick();
    }
    return QObject::eventFilter(watched, event);
}

std::optional<QString> SendCommands::showOpen() {
    return p_.services.ui.openFile(CommonDialog1.filter, CommonDialog1.folder);
}

std::optional<QString> SendCommands::showSave() {
    return p_.services.ui.saveFile(CommonDialog1.filter, CommonDialog1.folder);
}

void SendCommands::Command26_Click() {
    SendMailPage* p = p_.sendMail;
    DataView& view = *p_.Data2;
    // The distinct list goes straight from the database into the list, in one
    // insertion; the view then shows the whole table again, as it would after
    // running the distinct query through it.
    p->List1->clear();
    if (auto db = view.database()) {
        const Progress shown = paintingBar(p->ProgressBar3);
        auto addresses = distinctMasterAddresses(**db, [&shown](int percent) { shown(percent, 100); });
        if (addresses)
            p->List1->addItems(*addresses);
    }
    view.setRecordSource(Query::wholeTable(schema::Master));
    p_.refreshView(view);
    p->ProgressBar3->setValue(0);
}

void SendCommands::Command47_Click() {
    CommonDialog1.filter = kTextFiles;
    CommonDialog1.folder = platform::defaultFolder();
    const auto path = showOpen();
    if (!path)
        return;
    auto lines = platform::readLines(*path);
    if (!lines)
        return; // an unreadable file ends the command without a word
    p_.sendMail->List1->addItems(*lines);
}

void SendCommands::Command46_Click() {
    QListWidget* list = p_.sendMail->List1;
    QStringList entries;
    entries.reserve(list->count());
    for (int i = 0; i < list->count(); ++i)
        entries << list->item(i)->text();
    p_.sendMail->Text12->setPlainText(sending::joinReversed(entries));
}

void SendCommands::List1_Click() {
    SendMailPage* p = p_.sendMail;
    QListWidgetItem* item = p->List1->currentItem();
    if (!item)
        return;
    if (p->Check14->isChecked())
        p->Text12->setPlainText(sending::appendRecipient(boxText(p->Text12), item->text()));
    else
        p->Text12->setPlainText(item->text());
}

void SendCommands::List1_DblClick() {
    CommonDialog1.filter = kTextFiles; // the folder stays as the dialog last had it
    const auto path = showOpen();
    if (!path)
        return;
    auto lines = platform::readLines(*path);
    if (!lines)
        return;
    p_.sendMail->Text12->setPlainText(sending::addressFileBoxText(*lines));
}

void SendCommands::Check14_Click() {
    p_.sendMail->Text12->clear();
}

void SendCommands::Command14_Click() {
    SendMailPage* p = p_.sendMail;
    p->Text12->clear();
    p->Text13->clear();
    p->Text14->clear();
    p->Text15->clear();
    if (p_.services.ui.ask(QStringLiteral("Is it OK to clear the list too?"), Buttons::OkCancel,
                           Icon::Question) == Answer::Ok)
        p->List1->clear();
}

void SendCommands::Text12_DblClick() {
    p_.addresses->RichTextBox1->setPlainText(p_.sendMail->Text12->toPlainText());
    p_.addresses->show();
    p_.addresses->raise();
}

void SendCommands::cmdAttachment_Click() {
    const auto path = showOpen();
    // Cancel keeps the box: a cancelled dialog must not attach a file chosen earlier for something else.
    if (path)
        p_.sendMail->Text15->setText(*path);
}

void SendCommands::Command13_Click() {
    SendMailPage* p = p_.sendMail;
    Ui& ui = p_.services.ui;
    mail::MailSystem& mail = p_.services.mail;
    const QString box = boxText(p->Text12);
    if (box.isEmpty()) {
        ui.tell(QStringLiteral(" You must have at least one valid address in the Address Box"));
        return;
    }
    const QString r = platform::trimSpaces(box);
    if (r.isEmpty())
        return;
    // Every unusable recipient is named at once, before anything is sent.
    const sending::RecipientCheck check = sending::checkRecipients(sending::cutRecipients(r));
    if (!check.unusable.isEmpty()) {
        const bool leaveOut =
            !check.usable.isEmpty() &&
            ui.ask(sending::leaveOutQuestion(check), Buttons::OkCancel, Icon::Question) == Answer::Ok;
        if (check.usable.isEmpty())
            ui.tell(sending::noneUsableMessage(check), Icon::Exclamation);
        if (!leaveOut) {
            p_.resultLine->tell(QStringLiteral("Nothing was sent."));
            return;
        }
    }
    const QStringList& recipients = check.usable;
    sending_ = true;
    const auto sent = qScopeGuard([this] { sending_ = false; });
    ui.setWaitCursor(true);
    const QString profile = p_.services.settings.read(QStringLiteral("profile"));
    if (!profile.isEmpty())
        mail.setUserName(profile);
    mail.setDownloadMail(false);
    // The desktop's mail client sends with its own account: no sign-on then.
    const bool useClient = p->Check9->isChecked();
    Status status;
    if (!useClient) {
        status = mail.signOn();
        for (int i = 0; status && mail.sessionId() == 0 && i < kSessionWaits; ++i)
            ui.yield();
        if (status && mail.sessionId() == 0)
            status = fail(QStringLiteral("sign on"), QStringLiteral("no session"),
                          QStringLiteral("The mail system did not open a session. Nothing was sent."));
    }
    if (status)
        status = mail.select(-1);
    if (status) {
        for (qsizetype i = 0; i < recipients.size(); ++i)
            mail.addRecipient(i == 0 ? mail::RecipientType::To : mail::RecipientType::Bcc, recipients[i]);
        mail.setSubject(p->Text13->text());
        mail.setNoteText(boxText(p->Text14));
        if (!p->Text15->text().isEmpty())
            mail.setAttachmentPath(p->Text15->text());
        // An unsubscribe reply carries the heading the subject filter removes senders by.
        mail.setUnsubscribeHeading(platform::trimSpaces(p_.services.settings.read(keys::Delete)));
        // ProgressBar3 follows the recipients and the data as they go out;
        // the window paints meanwhile, and takes no input until the send ends.
        status = mail.send(useClient, onBarFromThread(p->ProgressBar3), [&ui] { ui.yield(); });
        QCoreApplication::sendPostedEvents(p->ProgressBar3, QEvent::MetaCall);
    }
    p->ProgressBar3->setValue(0);
    if (!useClient)
        mail.signOff();
    ui.setWaitCursor(false);
    if (!status) {
        // A send stopped part way says in its message who already has it.
        const QString message = status.error().message();
        p_.resultLine->tell(message.endsWith(QStringLiteral("Nothing was sent."))
                                ? QStringLiteral("Nothing was sent.")
                                : QStringLiteral("Sending stopped; the message shown names who has it."),
                            status.error().detail);
        ui.tell(message, Icon::Exclamation);
        return;
    }
    const QString sentTo = platform::counted(recipients.size(), u"recipient", u"recipients");
    QString line = useClient ? QStringLiteral("Handed to the mail client for %1").arg(sentTo)
                             : QStringLiteral("Sent to %1").arg(sentTo);
    if (!check.unusable.isEmpty())
        line += QStringLiteral("; %1 left out").arg(check.unusable.size());
    p_.resultLine->tell(line + u'.');
}

} // namespace pelnar
