#include "app/commands/FilterCommands.h"

#include "app/Kestrane.h"
#include "app/OpenOver.h"
#include "app/PleaseWait.h"
#include "app/ProgressShown.h"
#include "app/ResultLine.h"
#include "app/commands/LogCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/AboutPage.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "database/DataView.h"
#include "app/ResultLine.h"
#include "app/SoftBounceWindow.h"
#include "intake/BounceActions.h"
#include "database/DoNotMail.h"
#include "intake/BounceCandidates.h"
#include "intake/ReturnedMail.h"
#include "intake/RunCounts.h"
#include "platform/AddressText.h"
#include "platform/mail/MailSystem.h"
#include "platform/Clock.h"
#include "platform/Ui.h"
#include "platform/counted.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSet>
#include <utility>
#include <QSpinBox>
#include <QPlainTextEdit>
#include <QPushButton>

namespace pelnar {

namespace {
const QString kNotSet = QStringLiteral("No subject heading has been set. Add a subject heading and click the apply button");
const QString kFinished = QStringLiteral("Finished!");
const QString kSubject = QStringLiteral("subject");
const QString kEmail = QStringLiteral("email");
const QString kYes = QStringLiteral("yes");

// Both views back on their whole tables.
void resetViews(Kestrane& w) {
    w.Data1->setRecordSource(Query::wholeTable(schema::System));
    w.Data2->setRecordSource(Query::wholeTable(schema::Master));
    w.refreshView(*w.Data1);
    w.refreshView(*w.Data2);
}
} // namespace

FilterCommands::FilterCommands(Kestrane& window) : QObject(&window), w_(window) {
    PropertiesPage* p = w_.properties;
    auto on = [this](QPushButton* b, void (FilterCommands::*fn)()) {
        connect(b, &QPushButton::clicked, this, fn);
    };
    on(p->Command5, &FilterCommands::Command5_Click);
    on(p->Command6, &FilterCommands::Command6_Click);
    on(p->Command8, &FilterCommands::Command8_Click);
    on(p->cmdFilterit, &FilterCommands::cmdFilterit_Click);
    on(p->Command52, &FilterCommands::Command52_Click);
    on(p->Command54, &FilterCommands::Command54_Click);
    on(p->Command56, &FilterCommands::Command56_Click);
    on(p->Command58, &FilterCommands::Command58_Click);
    on(p->Command53, &FilterCommands::Command53_Click);
    on(p->Command55, &FilterCommands::Command55_Click);
    on(p->Command57, &FilterCommands::Command57_Click);
    on(p->Command59, &FilterCommands::Command59_Click);
    on(p->Command7, &FilterCommands::Command7_Click);
    on(p->Command9, &FilterCommands::Command9_Click);
    on(p->cmdApply, &FilterCommands::cmdApply_Click);
    on(p->cmdDel, &FilterCommands::cmdDel_Click);
    on(w_.about->Command22, &FilterCommands::Command22_Click);
    on(w_.about->Command23, &FilterCommands::Command23_Click);

    // The settings of how returned mail is read: shown as stored, stored when changed.
    SettingsStore& settings = w_.services().settings;
    auto bindCheck = [this, &settings](QCheckBox* box, const QString& key) {
        box->setChecked(settings.read(key) == kYes);
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            tellIfNotStored(w_.services().settings.write(key, on ? kYes : QStringLiteral("no")));
        });
    };
    bindCheck(p->chkEveryReport, keys::EveryReport);
    bindCheck(p->chkPlainScan, keys::PlainScan);
    auto bindSpin = [this, &settings](QSpinBox* box, const QString& key) {
        bool ok = false;
        const int stored = settings.read(key).toInt(&ok);
        if (ok && stored > 0)
            box->setValue(stored);
        connect(box, &QSpinBox::valueChanged, this,
                [this, key](int value) { tellIfNotStored(w_.services().settings.write(key, QString::number(value))); });
    };
    bindSpin(p->spnSoftBounces, keys::SoftBounces);
    bindSpin(p->spnSoftBounceDays, keys::SoftBounceDays);
    on(p->cmdSoftBounces, &FilterCommands::cmdSoftBounces_Click);
    p->txtListAddresses->setText(settings.read(keys::ListAddresses));
    connect(p->txtListAddresses, &QLineEdit::editingFinished, this, [this] {
        tellIfNotStored(w_.services().settings.write(keys::ListAddresses, w_.properties->txtListAddresses->text()));
    });
}

void FilterCommands::ISP(const QString& heading) {
    w_.properties->Text27->clear();
    w_.log->setRemovalReason(donotmail::ReturnedMail);
    w_.log->setRemovalDetails({});
    const QString trimmed = trimSpaces(heading);
    if (trimmed.isEmpty())
        return;
    w_.services().ui.yield();
    w_.master->Text1->setText(trimmed);
    filledBoxes_ = true;
    filledAdd_ = trimmed;
    filledList_.clear();

    DataView& view = *w_.Data1;
    view.setRecordSource(Query::contains(schema::System, kSubject, trimmed));
    w_.refreshView(view);
    const qint64 count = view.recordCount();
    const bool precise = w_.services().settings.read(keys::PlainScan) != kYes;
    if (precise) {
        preciseISP(trimmed, count);
        return;
    }
    if (count == 0) {
        resetViews(w_);
        w_.setSystemGridWidths();
        return;
    }

    QStringList items;
    QString lastCandidates;
    const Progress progress = w_.statusProgress->part(0, 2);
    view.moveFirst();
    for (qint64 i = 0; i < count; ++i) {
        const QString text = view.text(QStringLiteral("text"));
        const QString found = returnedmail::candidates(text);
        if (!found.isEmpty())
            lastCandidates = found;
        items << view.text(kEmail) << returnedmail::itemsOfCandidates(found);
        view.moveNext();
        report(progress, i + 1, count);
    }
    items << trimmed;

    // The working displays show the last message's candidates and its comma list.
    fillGroupList(lastCandidates);
    w_.about->RichTextBox2->setPlainText(lastCandidates);
    w_.about->Text35->setText(lastCandidates.isEmpty() ? QString() : lastCandidates.split(u' ').join(u',') + u',');
    w_.about->Text31->setText(items.last());
    LogCommands::setBoxText(w_.properties->Text27, returnedmail::deletionListText(items));
    resetViews(w_);
}

// Precise reading: the failed recipients of each returned message (and, when
// the user wants, of every stored delivery report), never the user's own,
// the sender's or a mail system's role addresses; then the heading.
void FilterCommands::preciseISP(const QString& heading, qint64 headingCount) {
    Services& s = w_.services();
    const bool everyReport = s.settings.read(keys::EveryReport) == kYes;
    std::vector<returnedmail::ReturnedRow> rows;
    if (headingCount > 0 || everyReport) {
        auto db = w_.Data1->database();
        auto read = db ? returnedmail::returnedRows(**db, heading, everyReport)
                       : Result<std::vector<returnedmail::ReturnedRow>>(tl::unexpected(db.error()));
        if (!read) {
            resetViews(w_);
            s.ui.tell(QStringLiteral("The returned mail could not be read: %1").arg(read.error().message()),
                      Icon::Exclamation);
            return;
        }
        rows = std::move(*read);
    }
    if (rows.empty()) {
        resetViews(w_);
        w_.setSystemGridWidths();
        return;
    }
    const returnedmail::NeverRemoved never(s.mail.ownAddresses() +
                                           returnedmail::addressList(s.settings.read(keys::ListAddresses)));
    auto db = w_.Data1->database();
    auto outcome = db ? returnedmail::act(**db, rows, never, softRule(s.settings), s.clock.now(),
                                          w_.statusProgress->part(0, 2))
                      : Result<returnedmail::Outcome>(tl::unexpected(db.error()));
    if (!outcome) {
        resetViews(w_);
        s.ui.tell(QStringLiteral("The returned mail could not be read: %1").arg(outcome.error().message()),
                  Icon::Exclamation);
        return;
    }
    tally_ += *outcome;
    QStringList items, lastFound;
    QSet<QString> listed;
    std::vector<donotmail::Entry> details;
    for (const returnedmail::Removal& r : outcome->removals)
        if (!listed.contains(addresstext::key(r.address))) {
            listed.insert(addresstext::key(r.address));
            items << r.address;
            details.push_back(
                {r.address, QString(), r.reason.isEmpty() ? donotmail::ReturnedMail : r.reason, r.detail, QString()});
        }
    w_.log->setRemovalDetails(std::move(details));
    lastFound = items;
    items << heading;
    const QString shown = lastFound.join(u' ');
    fillGroupList(shown);
    w_.about->RichTextBox2->setPlainText(shown);
    w_.about->Text35->setText(shown.isEmpty() ? QString() : lastFound.join(u',') + u',');
    w_.about->Text31->setText(items.last());
    LogCommands::setBoxText(w_.properties->Text27, returnedmail::deletionListText(items));
    resetViews(w_);
}

returnedmail::SoftRule FilterCommands::softRule(SettingsStore& settings) {
    returnedmail::SoftRule rule;
    bool ok = false;
    const int bounces = settings.read(keys::SoftBounces).toInt(&ok);
    if (ok && bounces > 0)
        rule.bounces = bounces;
    const int days = settings.read(keys::SoftBounceDays).toInt(&ok);
    if (ok && days > 0)
        rule.days = days;
    return rule;
}

void FilterCommands::beginTally() {
    tally_ = {};
    tallied_ = w_.services().settings.read(keys::PlainScan) != kYes;
}

QString FilterCommands::takeTallyLine() {
    if (!std::exchange(tallied_, false))
        return {};
    const returnedmail::Outcome& t = tally_;
    if (t.hard + t.afterSoft + t.softCounted + t.refused == 0)
        return {};
    return returnedmail::outcomeLine(t);
}

SoftBounceWindow* FilterCommands::softBounceWindow() const { return softBounces_.data(); }

void FilterCommands::cmdSoftBounces_Click() {
    if (!softBounces_) {
        softBounces_ = new SoftBounceWindow(
            w_.services().ui, [this] { return w_.Data1->database(); }, &w_);
        openOver(softBounces_, &w_);
    }
    softBounces_->cmdRefresh_Click();
    softBounces_->show();
    softBounces_->raise();
    softBounces_->activateWindow();
}


void FilterCommands::fillGroupList(const QString& text) {
    w_.createGroup->RichTextBox1->setPlainText(text);
    filledList_ = w_.createGroup->RichTextBox1->toPlainText();
}

void FilterCommands::clearFilledBoxes() {
    if (!filledBoxes_)
        return;
    filledBoxes_ = false;
    if (w_.master->Text1->text() == filledAdd_)
        w_.master->Text1->clear();
    if (w_.createGroup->RichTextBox1->toPlainText() == filledList_)
        w_.createGroup->RichTextBox1->clear();
}

void FilterCommands::Command22_Click() { ISP(w_.services().settings.read(keys::Filter)); }

void FilterCommands::Command23_Click() {
    w_.properties->Text27->clear();
    const QString heading = trimSpaces(w_.services().settings.read(keys::Delete));
    if (heading.isEmpty())
        return;
    w_.log->setRemovalReason(heading);
    DataView& view = *w_.Data1;
    view.setRecordSource(Query::distinctEmail(schema::System, Query::Condition::Contains, kSubject, heading));
    w_.refreshView(view);
    const qint64 count = view.recordCount();
    if (count == 0)
        return; // the callers' "Refresh" restores the view
    QStringList senders;
    const Progress progress = w_.statusProgress->part(0, 2);
    view.moveFirst();
    for (qint64 i = 0; i < count; ++i) {
        senders << view.text(kEmail);
        view.moveNext();
        report(progress, i + 1, count);
    }
    LogCommands::setBoxText(w_.properties->Text27, returnedmail::deletionListText(senders));
    resetViews(w_);
}

FilterCommands::Row FilterCommands::row(const QString& key) const {
    PropertiesPage* p = w_.properties;
    const QString ispApply = QStringLiteral("Do you want to add a new or change your Returned eMail Subject Heading?");
    const QString ispApplied = QStringLiteral("Your Filter setting has been changed!");
    const QString ispDelete = QStringLiteral("Are you sure you want to delete this  'ISP Returned eMail Subject Heading 'setting?");
    if (key == keys::Filter)
        return {keys::Filter, p->Text9, ispApply, ispApplied, ispDelete};
    if (key == keys::Filter1)
        return {keys::Filter1, p->Text28, ispApply, ispApplied,
                QStringLiteral("Are you sure you want to delete this  'ISP Returned eMail Subject Heading ' setting?")};
    if (key == keys::Filter2)
        return {keys::Filter2, p->Text29, ispApply, ispApplied, ispDelete};
    return {keys::Delete, p->Text10, QStringLiteral("Do you want to add a new or change your Delete Subject Heading?"),
            QStringLiteral("Your Delete setting has been changed!"),
            QStringLiteral("Are you sure you want to delete your ' Delete Subject Heading ' configuration?")};
}

void FilterCommands::get(const Row& r) { r.box->setText(w_.services().settings.read(r.key)); }

void FilterCommands::tellIfNotStored(const Status& stored) {
    if (!stored)
        w_.services().ui.tell(stored.error().message(), Icon::Exclamation);
}

void FilterCommands::del(const Row& r) {
    Services& s = w_.services();
    if (s.ui.ask(r.deleteQuestion, Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    if (!s.settings.isSet(r.key))
        return;
    if (Status removed = s.settings.remove(r.key); !removed) {
        s.ui.tell(removed.error().message(), Icon::Exclamation);
        return;
    }
    s.ui.tell(QStringLiteral("Your setting has been deleted"));
}

void FilterCommands::apply(const Row& r) {
    Services& s = w_.services();
    if (s.ui.ask(r.applyQuestion, Buttons::YesNo, Icon::Question) != Answer::Yes)
        return;
    const QString value = r.box->text();
    if (value.isEmpty()) {
        s.ui.tell(QStringLiteral("Please enter a value in the text box"));
        return;
    }
    if (s.settings.isSet(r.key) &&
        s.ui.ask(QStringLiteral("You setting is presently ") + s.settings.read(r.key) +
                     QStringLiteral(". Do you want to change this?"),
                 Buttons::YesNo, Icon::Question) != Answer::Yes)
        return;
    if (Status stored = s.settings.write(r.key, value); !stored) {
        s.ui.tell(stored.error().message(), Icon::Exclamation);
        return;
    }
    s.ui.tell(r.applied);
}

void FilterCommands::Command5_Click() { get(row(keys::Filter)); }
void FilterCommands::Command6_Click() { del(row(keys::Filter)); }
void FilterCommands::Command8_Click() { apply(row(keys::Filter)); }
void FilterCommands::Command52_Click() { get(row(keys::Filter1)); }
void FilterCommands::Command54_Click() { del(row(keys::Filter1)); }
void FilterCommands::Command56_Click() { apply(row(keys::Filter1)); }
void FilterCommands::Command53_Click() { get(row(keys::Filter2)); }
void FilterCommands::Command55_Click() { del(row(keys::Filter2)); }
void FilterCommands::Command57_Click() { apply(row(keys::Filter2)); }
void FilterCommands::Command7_Click() { get(row(keys::Delete)); }
void FilterCommands::Command9_Click() { del(row(keys::Delete)); }
void FilterCommands::cmdApply_Click() { apply(row(keys::Delete)); }

void FilterCommands::returnedMailRun(const QString& key) {
    Services& s = w_.services();
    // The status bar's bar moves through the reading of the mail, then the deletions.
    const StatusProgress::Shown shown(*w_.statusProgress);
    s.ui.yield();
    w_.pleaseWait->open();
    if (!s.settings.isSet(key)) {
        w_.pleaseWait->close();
        s.ui.tell(kNotSet);
        return;
    }
    s.ui.yield();
    beginTally();
    w_.log->takeRemovedCount();
    if (key == keys::Filter)
        Command22_Click();
    else
        ISP(s.settings.read(key));
    w_.log->Command1_Click();
    w_.log->Command10_Click();
    w_.pleaseWait->close();
    w_.tables->Command28_Click();
    w_.tables->Command20_Click();
    const QString removed = intake::removedLine(w_.log->takeRemovedCount());
    const QString bounces = takeTallyLine();
    w_.resultLine->tell(bounces.isEmpty() ? removed : removed + u' ' + bounces);
    if (!w_.log->failed()) // the failure has been told
        s.ui.tell(kFinished);
}

void FilterCommands::cmdFilterit_Click() { returnedMailRun(keys::Filter); }
void FilterCommands::Command58_Click() { returnedMailRun(keys::Filter1); }
void FilterCommands::Command59_Click() { returnedMailRun(keys::Filter2); }

void FilterCommands::cmdDel_Click() {
    Services& s = w_.services();
    if (!s.settings.isSet(keys::Delete)) {
        s.ui.tell(kNotSet);
        return;
    }
    const StatusProgress::Shown shown(*w_.statusProgress);
    w_.log->takeRemovedCount();
    Command23_Click();
    w_.log->Command1_Click();
    w_.log->Command10_Click();
    w_.tables->Command28_Click();
    w_.tables->Command20_Click();
    w_.resultLine->tell(intake::removedLine(w_.log->takeRemovedCount()));
    if (!w_.log->failed()) // the failure has been told
        s.ui.tell(kFinished);
}

} // namespace pelnar
