#include "app/commands/RetrievalCommands.h"

#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/TableCommands.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SystemPage.h"
#include "database/DataView.h"
#include "database/RetrievalLock.h"
#include "intake/runcounts.h"
#include "platform/Ui.h"
#include "platform/counted.h"
#include "platform/mail/MailSystem.h"
#include "settings/SettingsStore.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace pelnar {

namespace retrievaltexts {

namespace {
QString databaseMessage(const QString& firstLine) {
    return firstLine + QStringLiteral("\n\n\n") +
           QStringLiteral(
               "PLEASE NOTE THAT IF THE DATABASE LOCATION IS INCORRECT Kestrane will attempt to access the "
               "non valid file and will HANG ") +
           u'\n' + QStringLiteral("YOU WILL HAVE TO RESTART THE PROGRAM TO CONTINUE");
}
} // namespace

QString databaseDiffers() {
    return databaseMessage(QStringLiteral("Please provide the database location (including file extension) "
                                          "by clicking the set properties tab"));
}

QString databaseReminder() {
    return databaseMessage(QStringLiteral("You can provide the database location (including file extension) "
                                          "by clicking the set properties tab"));
}

QString askProfile(const QString& name) {
    return QStringLiteral("Is it OK to log on using the Profile name:  ") + name +
           QStringLiteral("   ? If you click CANCEL you can change this setting in the properties section. ");
}

} // namespace retrievaltexts

RetrievalCommands::RetrievalCommands(const Parts& parts, QObject* parent) : QObject(parent), p_(parts) {
    connect(p_.systemPage->Command2, &QPushButton::clicked, this, &RetrievalCommands::Command2_Click);
}

void RetrievalCommands::Command2_Click() {
    Ui& ui = p_.services.ui;
    SettingsStore& settings = p_.services.settings;
    // A second retrieval inside a running one would store the Inbox twice and
    // interleave the filter passes.
    if (retrieving_) {
        ui.tell(retrievaltexts::Busy, Icon::Information);
        return;
    }
    // Another process at work on the same database: say so before any question.
    if (RetrievalLock probe(p_.Data1->databaseName()); !probe.tryLock() && probe.heldElsewhere()) {
        ui.tell(intake::busyText(), Icon::Information);
        return;
    }
    auto remember = [&ui, &settings](const QString& key) {
        if (Status stored = settings.write(key, QStringLiteral("yes")); !stored)
            ui.tell(stored.error().message(), Icon::Exclamation);
    };
    if (ui.ask(retrievaltexts::AskIsp, Buttons::OkCancel, Icon::Question) == Answer::Ok)
        remember(keys::GetIsp);
    if (ui.ask(retrievaltexts::AskSubject, Buttons::OkCancel, Icon::Question) == Answer::Ok)
        remember(keys::GetSubject);
    if (settings.read(keys::WarningMessages) != QStringLiteral("1") && !confirmImport())
        return;

    ui.setWaitCursor(true);
    const QString profile = settings.read(keys::Profile);
    p_.services.mail.setUserName(profile);
    if (!profile.isEmpty() &&
        ui.ask(retrievaltexts::askProfile(profile), Buttons::OkCancel, Icon::Question) != Answer::Ok) {
        ui.setWaitCursor(false);
        return;
    }

    const intake::RetrievalReport report = retrieve(Road::Manual);
    if (report.stop)
        ui.tell(intake::failureText(report), Icon::Exclamation);
    else if (report.unreadable > 0)
        ui.tell(intake::unreadableText(report), Icon::Exclamation);
}

bool RetrievalCommands::confirmImport() {
    Ui& ui = p_.services.ui;
    if (p_.Data1->databaseName() != p_.properties->Text25->text()) {
        ui.tell(retrievaltexts::databaseDiffers());
        return false;
    }
    ui.tell(retrievaltexts::databaseReminder(), Icon::Information);
    return ui.ask(retrievaltexts::AskImport, Buttons::OkCancel, Icon::Question) == Answer::Ok;
}

intake::RetrievalReport RetrievalCommands::retrieve(Road road) {
    Ui& ui = p_.services.ui;
    SettingsStore& settings = p_.services.settings;
    retrieving_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{retrieving_};
    // Held to the end of the filter passes; a window or a command-line run on
    // the same database waits for it.
    RetrievalLock lock(p_.Data1->databaseName());
    if (!lock.tryLock() && lock.heldElsewhere()) {
        finish();
        return intake::busyReport();
    }

    if (road == Road::Manual)
        p_.pleaseWait->openWithStop();
    ui.yield();

    QProgressBar* bar = p_.systemPage->ProgressBar1;
    intake::RetrievalObserver observer;
    observer.progress = [bar](int percent) { bar->setValue(percent); };
    // Let the grid and the progress bar paint now and then; no input is
    // handled inside the yield.
    observer.rowsShown = [&ui]() { ui.yield(); };
    // A view's snapshot holds the write-ahead log's pages from its refresh on:
    // while the master view still shows the table of before the run, the
    // checkpointer can copy nothing of the retrieval back into the file, and
    // all of it is left to the checkpoint at closing. In a manual run the
    // waiting window keeps the master page out of reach, and master is shown
    // afresh after the copy anyway, so its view is renewed with the system
    // view's.
    if (road == Road::Manual)
        observer.rowsShown = [this, &ui]() {
            (void)p_.Data2->refresh();
            ui.yield();
        };
    // While the server is waited for the window keeps painting; in a manual run
    // the waiting window is modal, so of the user's input only its Stop gets through.
    PleaseWait* wait = p_.pleaseWait;
    if (road == Road::Manual)
        observer.keepGoing = [wait]() {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return !wait->stopRequested();
        };
    else
        observer.keepGoing = [&ui]() {
            ui.yield();
            return true;
        };
    const auto mode = road == Road::Manual ? intake::OnFailure::Stop : intake::OnFailure::Skip;
    intake::RetrievalReport report = intake::retrieveInbox(p_.services.mail, *p_.Data1, mode, observer);
    p_.pleaseWait->Stop->hide(); // the filter passes that follow cannot be stopped

    if (report.stop) {
        // No filter runs on a partial fetch; the rows stored so far stay.
        p_.pleaseWait->close();
        finish();
        p_.resultLine->tell(QStringLiteral("Stopped after storing %1.")
                                .arg(platform::counted(report.stored, u"message", u"messages")));
        return report;
    }

    if (p_.Data1->recordCount() > 0)
        p_.Data1->moveFirst();
    // Only the rows not copied yet go in. With none the copy takes nothing but
    // still shows master afresh.
    // Master is shown afresh after the filter passes (Command20_Click).
    const std::optional<MasterCopy> copied =
        p_.tables->copyIntoMaster(intake::uncopiedFrom(*p_.Data1), TableCommands::ShowMaster::Later);

    qint64 removed = 0;
    if (road == Road::Scheduled) {
        removed += filterPasses(true, true);
    } else {
        // A flag left standing would run its pass again, unasked, at the next
        // "Get Emails": the user hears when it cannot be cleared.
        auto forget = [this, &settings](const QString& key) {
            if (Status removed = settings.remove(key); !removed)
                p_.services.ui.tell(removed.error().message(), Icon::Exclamation);
        };
        const bool isp = settings.read(keys::GetIsp) == QStringLiteral("yes");
        if (isp) {
            removed += filterPasses(true, false);
            forget(keys::GetIsp);
        }
        const bool subject = settings.read(keys::GetSubject) == QStringLiteral("yes");
        if (subject) {
            removed += filterPasses(false, true);
            forget(keys::GetSubject);
        }
    }
    p_.pleaseWait->close();
    p_.tables->Command28_Click();
    p_.tables->Command20_Click();
    intake::RunCounts counts;
    counts.newMessages = report.stored;
    counts.added = copied ? copied->added : 0;
    counts.skippedRemoved = copied ? copied->skippedRemoved : 0;
    counts.removed = removed;
    lastCounts_ = counts;
    // The returned-mail passes add their counts by class.
    const QString bounces = p_.filters->takeTallyLine();
    p_.resultLine->tell(bounces.isEmpty() ? intake::retrievalLine(counts)
                                          : intake::retrievalLine(counts) + u' ' + bounces);
    finish();
    return report;
}

qint64 RetrievalCommands::filterPasses(bool returnedMail, bool subjectHeadings) {
    Services& s = p_.services;
    if (returnedMail)
        p_.filters->beginTally();
    return p_.filters
        ->run(intake::filterPlan(s.settings, s.mail.ownAddresses(), returnedMail, subjectHeadings))
        .removed;
}

void RetrievalCommands::finish() {
    p_.systemPage->ProgressBar1->setValue(0);
    p_.services.ui.setWaitCursor(false);
}

} // namespace pelnar
