#include "app/commands/FilterCommands.h"

#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/SoftBounceWindow.h"
#include "app/StatusProgress.h"
#include "app/commands/LogCommands.h"
#include "app/commands/TableCommands.h"
#include "app/openover.h"
#include "app/pages/AboutPage.h"
#include "app/pages/CreateGroupPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "database/donotmail.h"
#include "intake/bounceactions.h"
#include "intake/runcounts.h"
#include "platform/Clock.h"
#include "platform/Ui.h"
#include "platform/mail/MailSystem.h"
#include "platform/spaces.h"
#include "settings/SettingsStore.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <utility>

namespace pelnar {

namespace {
const QString kNotSet =
    QStringLiteral("No subject heading has been set. Add a subject heading and click the apply button");
const QString kFinished = QStringLiteral("Finished!");
const QString kYes = QStringLiteral("yes");

} // namespace

FilterCommands::FilterCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    PropertiesPage* p = p_.properties;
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
    on(p_.about->Command22, &FilterCommands::Command22_Click);
    connect(p_.log, &LogCommands::replayed, this, &FilterCommands::clearFilledBoxes);
    on(p_.about->Command23, &FilterCommands::Command23_Click);

    // The settings of how returned mail is read: shown as stored, stored when changed.
    SettingsStore& settings = p_.services.settings;
    auto bindCheck = [this, &settings](QCheckBox* box, const QString& key) {
        box->setChecked(settings.read(key) == kYes);
        connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
            tellIfNotStored(p_.services.settings.write(key, on ? kYes : QStringLiteral("no")));
        });
    };
    bindCheck(p->chkEveryReport, keys::EveryReport);
    bindCheck(p->chkPlainScan, keys::PlainScan);
    auto bindSpin = [this, &settings](QSpinBox* box, const QString& key) {
        bool ok = false;
        const int stored = settings.read(key).toInt(&ok);
        if (ok && stored > 0)
            box->setValue(stored);
        connect(box, &QSpinBox::valueChanged, this, [this, key](int value) {
            tellIfNotStored(p_.services.settings.write(key, QString::number(value)));
        });
    };
    bindSpin(p->spnSoftBounces, keys::SoftBounces);
    bindSpin(p->spnSoftBounceDays, keys::SoftBounceDays);
    on(p->cmdSoftBounces, &FilterCommands::cmdSoftBounces_Click);
    p->txtListAddresses->setText(settings.read(keys::ListAddresses));
    connect(p->txtListAddresses, &QLineEdit::editingFinished, this, [this] {
        tellIfNotStored(
            p_.services.settings.write(keys::ListAddresses, p_.properties->txtListAddresses->text()));
    });
}

void FilterCommands::resetViews() {
    p_.Data1->setRecordSource(Query::wholeTable(schema::System));
    p_.Data2->setRecordSource(Query::wholeTable(schema::Master));
    p_.refreshView(*p_.Data1);
    p_.refreshView(*p_.Data2);
}

intake::PassHooks FilterCommands::passHooks() {
    intake::PassHooks hooks;
    hooks.refresh = [this](DataView& view) { return p_.refreshView(view); };
    hooks.progress = p_.statusProgress->part(0, 2);
    return hooks;
}

void FilterCommands::beginISP(const QString& heading) {
    p_.properties->Text27->clear();
    const QString trimmed = platform::trimSpaces(heading);
    if (trimmed.isEmpty())
        return;
    p_.services.ui.yield();
    p_.master->Text1->setText(trimmed);
    filledBoxes_ = true;
    filledAdd_ = trimmed;
    filledList_.clear();
}

void FilterCommands::showISP(const Result<intake::ReturnedMailPass>& pass) {
    p_.log->setPending(pass ? pass->deletions : intake::Deletions{QString(), donotmail::ReturnedMail, {}});
    if (!pass) {
        resetViews();
        p_.services.ui.tell(intake::roadtexts::returnedMailUnreadable(pass.error()), Icon::Exclamation);
        return;
    }
    if (pass->heading.isEmpty())
        return;
    tally_ += pass->outcome;
    if (!pass->found) {
        resetViews();
        p_.systemPage->setGridWidths();
        return;
    }
    // The working displays show the last message's candidates (or the removed
    // addresses) and their comma list.
    const QString shown = pass->shown.join(u' ');
    fillGroupList(shown);
    p_.about->RichTextBox2->setPlainText(shown);
    p_.about->Text35->setText(shown.isEmpty() ? QString() : pass->shown.join(u',') + u',');
    p_.about->Text31->setText(pass->heading);
    LogCommands::setBoxText(p_.properties->Text27, pass->deletions.list);
    resetViews();
}

void FilterCommands::ISP(const QString& heading) {
    beginISP(heading);
    Services& s = p_.services;
    showISP(intake::returnedMailPass(*p_.Data1, heading,
                                     intake::returnedMailRules(s.settings, s.mail.ownAddresses()),
                                     s.clock.now(), passHooks()));
}

void FilterCommands::showSubject(const intake::SubjectPass& pass) {
    p_.properties->Text27->clear();
    if (!pass.heading.isEmpty())
        p_.log->setPending(pass.deletions);
    if (!pass.found)
        return; // the callers' "Refresh" restores the view
    LogCommands::setBoxText(p_.properties->Text27, pass.deletions.list);
    resetViews();
}

void FilterCommands::Command23_Click() {
    showSubject(intake::subjectPass(*p_.Data1, p_.services.settings.read(keys::Delete), passHooks()));
}

intake::FilterReport FilterCommands::run(const intake::FilterPlan& plan) {
    intake::FilterHooks hooks = p_.log->hooks();
    hooks.pass = passHooks();
    hooks.beforeReturnedMail = [this](const QString& heading) { beginISP(heading); };
    hooks.returnedMailRead = [this](const Result<intake::ReturnedMailPass>& pass) { showISP(pass); };
    hooks.subjectRead = [this](const intake::SubjectPass& pass) { showSubject(pass); };
    // The status bar's bar moves through each pass's reading of the mail, then
    // its deletions, and hides when the passes are done.
    const StatusProgress::Shown shown(*p_.statusProgress);
    return intake::runFilters(*p_.Data1, plan, p_.services.clock, hooks);
}

void FilterCommands::beginTally() {
    tally_ = {};
    tallied_ = p_.services.settings.read(keys::PlainScan) != kYes;
}

QString FilterCommands::takeTallyLine() {
    if (!std::exchange(tallied_, false))
        return {};
    return tally_.none() ? QString() : intake::outcomeLine(tally_);
}

SoftBounceWindow* FilterCommands::softBounceWindow() const {
    return softBounces_.data();
}

void FilterCommands::cmdSoftBounces_Click() {
    if (!softBounces_) {
        softBounces_ = new SoftBounceWindow(
            p_.services.ui, [this] { return p_.Data1->database(); }, p_.window);
        app::openOver(softBounces_, p_.window);
    }
    softBounces_->cmdRefresh_Click();
    softBounces_->show();
    softBounces_->raise();
    softBounces_->activateWindow();
}

void FilterCommands::fillGroupList(const QString& text) {
    p_.createGroup->RichTextBox1->setPlainText(text);
    filledList_ = p_.createGroup->RichTextBox1->toPlainText();
}

void FilterCommands::clearFilledBoxes() {
    if (!filledBoxes_)
        return;
    filledBoxes_ = false;
    if (p_.master->Text1->text() == filledAdd_)
        p_.master->Text1->clear();
    if (p_.createGroup->RichTextBox1->toPlainText() == filledList_)
        p_.createGroup->RichTextBox1->clear();
}

void FilterCommands::Command22_Click() {
    ISP(p_.services.settings.read(keys::Filter));
}

FilterCommands::Row FilterCommands::row(const QString& key) const {
    PropertiesPage* p = p_.properties;
    const QString ispApply =
        QStringLiteral("Do you want to add a new or change your Returned eMail Subject Heading?");
    const QString ispApplied = QStringLiteral("Your Filter setting has been changed!");
    const QString ispDelete =
        QStringLiteral("Are you sure you want to delete this  'ISP Returned eMail Subject Heading 'setting?");
    if (key == keys::Filter)
        return {keys::Filter, p->Text9, ispApply, ispApplied, ispDelete};
    if (key == keys::Filter1)
        return {keys::Filter1, p->Text28, ispApply, ispApplied,
                QStringLiteral(
                    "Are you sure you want to delete this  'ISP Returned eMail Subject Heading ' setting?")};
    if (key == keys::Filter2)
        return {keys::Filter2, p->Text29, ispApply, ispApplied, ispDelete};
    return {keys::Delete, p->Text10,
            QStringLiteral("Do you want to add a new or change your Delete Subject Heading?"),
            QStringLiteral("Your Delete setting has been changed!"),
            QStringLiteral("Are you sure you want to delete your ' Delete Subject Heading ' configuration?")};
}

void FilterCommands::get(const Row& r) {
    r.box->setText(p_.services.settings.read(r.key));
}

void FilterCommands::tellIfNotStored(const Status& stored) {
    if (!stored)
        p_.services.ui.tell(stored.error().message(), Icon::Exclamation);
}

void FilterCommands::del(const Row& r) {
    Services& s = p_.services;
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
    Services& s = p_.services;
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

void FilterCommands::Command5_Click() {
    get(row(keys::Filter));
}
void FilterCommands::Command6_Click() {
    del(row(keys::Filter));
}
void FilterCommands::Command8_Click() {
    apply(row(keys::Filter));
}
void FilterCommands::Command52_Click() {
    get(row(keys::Filter1));
}
void FilterCommands::Command54_Click() {
    del(row(keys::Filter1));
}
void FilterCommands::Command56_Click() {
    apply(row(keys::Filter1));
}
void FilterCommands::Command53_Click() {
    get(row(keys::Filter2));
}
void FilterCommands::Command55_Click() {
    del(row(keys::Filter2));
}
void FilterCommands::Command57_Click() {
    apply(row(keys::Filter2));
}
void FilterCommands::Command7_Click() {
    get(row(keys::Delete));
}
void FilterCommands::Command9_Click() {
    del(row(keys::Delete));
}
void FilterCommands::cmdApply_Click() {
    apply(row(keys::Delete));
}

void FilterCommands::returnedMailRun(const QString& key) {
    Services& s = p_.services;
    s.ui.yield();
    p_.pleaseWait->open();
    if (!s.settings.isSet(key)) {
        p_.pleaseWait->close();
        s.ui.tell(kNotSet);
        return;
    }
    s.ui.yield();
    beginTally();
    intake::FilterPlan plan = intake::filterPlan(s.settings, s.mail.ownAddresses(), false, false);
    plan.returnedMailHeadings = {s.settings.read(key)};
    const intake::FilterReport report = run(plan);
    p_.pleaseWait->close();
    p_.tables->Command28_Click();
    p_.tables->Command20_Click();
    const QString removed = intake::removedLine(report.removed);
    const QString bounces = takeTallyLine();
    p_.resultLine->tell(bounces.isEmpty() ? removed : removed + u' ' + bounces);
    if (!report.failed) // the failure has been told
        s.ui.tell(kFinished);
}

void FilterCommands::cmdFilterit_Click() {
    returnedMailRun(keys::Filter);
}
void FilterCommands::Command58_Click() {
    returnedMailRun(keys::Filter1);
}
void FilterCommands::Command59_Click() {
    returnedMailRun(keys::Filter2);
}

void FilterCommands::cmdDel_Click() {
    Services& s = p_.services;
    if (!s.settings.isSet(keys::Delete)) {
        s.ui.tell(kNotSet);
        return;
    }
    const intake::FilterReport report =
        run(intake::filterPlan(s.settings, s.mail.ownAddresses(), false, true));
    p_.tables->Command28_Click();
    p_.tables->Command20_Click();
    p_.resultLine->tell(intake::removedLine(report.removed));
    if (!report.failed) // the failure has been told
        s.ui.tell(kFinished);
}

} // namespace pelnar
