#include "app/commands/TableCommands.h"

#include "app/GridModel.h"
#include "app/LargeScreen.h"
#include "app/PleaseWait.h"
#include "app/ResultLine.h"
#include "app/pages/AboutPage.h"
#include "app/pages/MasterPage.h"
#include "app/pages/SendMailPage.h"
#include "app/pages/SystemPage.h"
#include "database/BackgroundQuery.h"
#include "database/DataView.h"
#include "database/donotmail.h"
#include "database/fetchedmessages.h"
#include "database/mastertable.h"
#include "platform/Clock.h"
#include "platform/Ui.h"
#include "platform/counted.h"
#include "platform/datetimetext.h"
#include "platform/mail/address.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <exception>

namespace pelnar {

QString tabletexts::askPutBack(const donotmail::Entry& e) {
    return QStringLiteral(
               "%1 was removed on %2 (%3) and is on the do-not-mail list. Take it off the list and add it "
               "again?")
        .arg(e.email, e.date, e.reason);
}

namespace {

const QString Email = QStringLiteral("email");

const QString AskDeleteAll = QStringLiteral("Are you sure you want to delete ALL records?");

// A master address deleted by hand, for the do-not-mail list.
donotmail::Entry handRemoval(const QString& email, const QDateTime& now) {
    return donotmail::Entry{email, datetimetext::format(now), donotmail::DeletedByHand, QString(), QString()};
}

QString searchFailedText() {
    return QStringLiteral(
               "An error has occurred! If you tried to add an eMail address but received an error "
               "message, try adding a valid eMail address again. If this does not resolve the problem, "
               "try to stop and restart the program! If the error continues please contact ") +
           kSupportAddress;
}

QString deleteFailedText() {
    return QStringLiteral("An error occurred. Ensure that there are records in the database, restart the "
                          "application and try again. If this does not resolve the problem report it to ") +
           kSupportAddress;
}

} // namespace

TableCommands::TableCommands(const Parts& parts, QObject* parent)
    : QObject(parent), p_(parts), typing_(new QTimer(this)), search_(new BackgroundQuery(this)) {
    MasterPage* m = p_.master;
    typing_->setSingleShot(true);
    typing_->setInterval(kTypingPauseMs);
    connect(typing_, &QTimer::timeout, this, &TableCommands::runTypedSearch);
    connect(search_, &BackgroundQuery::finished, this, &TableCommands::showTypedRows);
    connect(m->Text23, &QLineEdit::textEdited, this,
            [this](const QString& text) { searchTyped(Email, text); });
    connect(m->Text16, &QLineEdit::textEdited, this,
            [this](const QString& text) { searchTyped(QStringLiteral("name"), text); });
    // Any other command that re-reads the master view wins over a typed search
    // still under way.
    connect(p_.Data2, &DataView::rowSetAboutToChange, this, [this]() {
        if (showingTyped_)
            return;
        typing_->stop();
        search_->cancel();
    });
    // A new row set comes in its own order: no header shows a sort.
    connect(p_.grid5, &QAbstractItemModel::modelReset, this, [this]() {
        sortColumn_ = -1;
        p_.master->MSFlexGrid5->horizontalHeader()->setSortIndicatorShown(false);
    });
    connect(m->Command44, &QPushButton::clicked, this, &TableCommands::Command44_Click);
    connect(p_.about->Command11, &QPushButton::clicked, this, &TableCommands::Command11_Click);
    connect(m->cmdADD, &QPushButton::clicked, this, &TableCommands::cmdADD_Click);
    connect(m->MSFlexGrid5, &QTableView::clicked, this, &TableCommands::MSFlexGrid5_Click);
    connect(m->MSFlexGrid5->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TableCommands::MSFlexGrid5_HeaderClick);
    connect(m->Command21, &QPushButton::clicked, this, &TableCommands::Command21_Click);
    connect(m->Command19, &QPushButton::clicked, this, &TableCommands::Command19_Click);
    connect(m->Command37, &QPushButton::clicked, this, &TableCommands::Command37_Click);
    connect(m->Command20, &QPushButton::clicked, this, &TableCommands::Command20_Click);
    connect(m->Command36, &QPushButton::clicked, this, &TableCommands::Command36_Click);
    connect(m->Command33, &QPushButton::clicked, this, &TableCommands::Command33_Click);
    connect(m->Command43, &QPushButton::clicked, this, &TableCommands::Command43_Click);
    connect(m->Command42, &QPushButton::clicked, this, &TableCommands::Command42_Click);
    connect(m->cmdLargeScreen, &QPushButton::clicked, this, &TableCommands::cmdLargeScreen_Click);

    SystemPage* s = p_.systemPage;
    connect(s->Command25, &QPushButton::clicked, this, &TableCommands::Command25_Click);
    connect(s->Command28, &QPushButton::clicked, this, &TableCommands::Command28_Click);
    connect(s->Command45, &QPushButton::clicked, this, &TableCommands::Command45_Click);

    // The master grid always has a selected cell while
    // it has rows: the first one after every new row set, so "Delete A Record"
    // acts on a row the user can see highlighted.
    connect(p_.grid5, &QAbstractItemModel::modelReset, this, &TableCommands::selectFirstCellAfterReset);
    selectFirstCellAfterReset();
}

TableCommands::~TableCommands() = default;

void TableCommands::selectFirstCellAfterReset() {
    if (p_.grid5->rowCount() > 0 && p_.grid5->columnCount() > 0)
        p_.master->MSFlexGrid5->setCurrentIndex(p_.grid5->index(0, 0));
}

void TableCommands::tellFailure(const QString& what, const Error& error) {
    p_.services.ui.tell(QStringLiteral("%1 The database reported: %2").arg(what, error.message()),
                        Icon::Exclamation);
}

// ---- "View Master Table " -------------------------------------------------

void TableCommands::Command44_Click() {
    Command11_Click();
}

void TableCommands::Command11_Click() {
    copyIntoMaster(0);
}

std::optional<MasterCopy> TableCommands::copyIntoMaster(qint64 fromRowId, ShowMaster show) {
    Ui& ui = p_.services.ui;
    p_.pleaseWait->open();
    ui.yield(); // let the waiting window paint
    auto db = p_.Data2->database();
    Result<MasterCopy> copied =
        db ? copySystemToMaster(**db, fromRowId) : Result<MasterCopy>(tl::unexpected(db.error()));
    Status shown = !copied                   ? Status(tl::unexpected(copied.error()))
                   : show == ShowMaster::Now ? p_.Data2->refresh()
                                             : Status();
    p_.pleaseWait->close();
    if (copied)
        p_.resultLine->tell(QStringLiteral("Copied %1 into the master list.")
                                .arg(counted(copied->added, u"new address", u"new addresses")));
    if (!shown)
        tellFailure(copied ? QStringLiteral("The master table could not be shown again.")
                           : QStringLiteral("The addresses could not be copied into the master table."),
                    shown.error());
    if (!copied)
        return std::nullopt;
    return *copied;
}

bool TableCommands::mayPutBack(const QString& address) {
    auto db = p_.Data2->database();
    if (!db)
        return true; // the add itself reports the database
    Result<std::optional<donotmail::Entry>> entry = donotmail::find(**db, address);
    if (!entry || !*entry)
        return true;
    const donotmail::Entry& e = **entry;
    Ui& ui = p_.services.ui;
    if (ui.ask(tabletexts::askPutBack(e), Buttons::YesNo, Icon::Question) != Answer::Yes)
        return false;
    if (Result<qint64> lifted = donotmail::lift(**db, {e.email}); !lifted) {
        tellFailure(QStringLiteral("The address could not be taken off the do-not-mail list."),
                    lifted.error());
        return false;
    }
    return true;
}

void TableCommands::cmdADD_Click() {
    MasterPage* m = p_.master;
    Ui& ui = p_.services.ui;
    const QString address = m->Text1->text().trimmed();
    if (address.isEmpty()) {
        ui.tell(QStringLiteral("Please enter an eMail address in the textbox"));
    } else {
        // The box keeps refused text for correction.
        if (auto usable = mail::usableBareAddress(address); !usable) {
            ui.tell(usable.error().message() + QStringLiteral(" Nothing was added."), Icon::Exclamation);
            return;
        }
        if (!mayPutBack(address))
            return; // the box keeps the text
        Status added = p_.Data2->addNew({{Email, address}});
        if (added)
            added = p_.Data2->refresh();
        if (!added) {
            // The box keeps the text for correction.
            ui.tell(
                QStringLiteral("An error occurred. This error may be caused because you are trying to add an "
                               "invalid or dupkicate eMail address."));
            return;
        }
    }
    m->Text1->clear();
    m->cmdADD->setFocus();
}

void TableCommands::MSFlexGrid5_Click(const QModelIndex& cell) {
    if (!cell.isValid())
        return;
    // The grid row maps to the row set through the sort's permutation.
    const qint64 position = p_.grid5->rowSetPosition(cell.row());
    if (position >= 0)
        p_.Data2->setAbsolutePosition(position);
    const QString text = p_.grid5->cellText(cell.row(), cell.column()).trimmed();
    p_.master->Text7->setText(text);
    p_.master->Text2->setText(text);
}

// A click on the header row chooses no address: the Change boxes keep what
// they hold. It sorts the grid by that column; a second click reverses the order.
void TableCommands::MSFlexGrid5_HeaderClick(int column) {
    sortByHeader(column);
}

void TableCommands::sortByHeader(int column) {
    if (column < 0 || column >= p_.grid5->columnCount())
        return;
    const Qt::SortOrder order =
        column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    p_.services.ui.setWaitCursor(true);
    p_.grid5->sortRows(column, order); // resets the model, which forgets the last sort
    p_.services.ui.setWaitCursor(false);
    sortColumn_ = column;
    sortOrder_ = order;
    QHeaderView* header = p_.master->MSFlexGrid5->horizontalHeader();
    header->setSortIndicator(column, order);
    header->setSortIndicatorShown(true);
}

void TableCommands::searchTyped(const QString& field, const QString& text) {
    typedField_ = field;
    typedText_ = text;
    search_->cancel(); // a query of the text before this key is of no use now
    typing_->start();
}

bool TableCommands::typedSearchBusy() const {
    return typing_->isActive() || search_->isBusy();
}

// An emptied box shows the whole list again.
void TableCommands::runTypedSearch() {
    const Query query = typedText_.isEmpty() ? Query::wholeTable(schema::Master)
                                             : Query::contains(schema::Master, typedField_, typedText_);
    search_->start(p_.Data2->databaseName(), query);
}

void TableCommands::showTypedRows(const Query& query, const std::shared_ptr<RowSet>& rows) {
    showingTyped_ = true;
    p_.Data2->show(query, std::move(*rows));
    showingTyped_ = false;
    const QString found = counted(p_.Data2->recordCount(), u"address", u"addresses");
    p_.resultLine->tell(
        query.condition == Query::Condition::None
            ? QStringLiteral("The whole list: %1.").arg(found)
            : QStringLiteral("%1 with \"%2\" in the %3.").arg(found, query.text, query.field));
}

// Changes the one row whose address was clicked to the new text as typed.
void TableCommands::Command21_Click() {
    MasterPage* m = p_.master;
    Ui& ui = p_.services.ui;
    const QString clicked = m->Text2->text();
    const QString replacement = m->Text7->text().trimmed();
    if (clicked.isEmpty()) {
        ui.tell(QStringLiteral("First click the address you want to change in the grid, then type the new "
                               "address in the box beside \"Change\". Nothing was changed."),
                Icon::Exclamation);
        return;
    }
    if (replacement.isEmpty()) {
        ui.tell(QStringLiteral("Type the new address in the box beside \"Change\". Nothing was changed."),
                Icon::Exclamation);
        return;
    }
    if (auto usable = mail::usableBareAddress(replacement); !usable) {
        ui.tell(usable.error().message() + QStringLiteral(" Nothing was changed."), Icon::Exclamation);
        return;
    }
    if (!mayPutBack(replacement))
        return;
    // The click trims the cell's text; the stored value may carry spaces.
    QString old = clicked;
    const QString current = p_.Data2->text(Email);
    if (current != clicked && current.trimmed() == clicked)
        old = current;

    auto db = p_.Data2->database();
    Result<AddressChange> changed =
        db ? changeMasterAddress(**db, old, replacement) : Result<AddressChange>(tl::unexpected(db.error()));
    if (!changed) {
        tellFailure(QStringLiteral("The address could not be changed."), changed.error());
        return;
    }
    switch (*changed) {
    case AddressChange::UnknownOld:
        ui.tell(
            QStringLiteral("\"%1\" is not an address in the master table. Click the address (not the name) "
                           "you want to change. Nothing was changed.")
                .arg(clicked),
            Icon::Exclamation);
        return;
    case AddressChange::NewAlreadyThere:
        ui.tell(QStringLiteral("The address \"%1\" is already in the master table. Nothing was changed.")
                    .arg(replacement),
                Icon::Exclamation);
        return;
    case AddressChange::Changed:
        break;
    }
    if (Status shown = p_.Data2->refresh(); !shown)
        tellFailure(QStringLiteral("The master table could not be shown again."), shown.error());
}

void TableCommands::searchMaster(const QString& field, const QString& text, bool supportMessage) {
    Ui& ui = p_.services.ui;
    DataView& view = *p_.Data2;
    view.setRecordSource(Query::contains(schema::Master, field, text));
    if (Status s = view.refresh(); !s) {
        if (supportMessage)
            ui.tell(searchFailedText());
        else
            tellFailure(QStringLiteral("The master table could not be searched."), s.error());
        return;
    }
    if (view.recordCount() == 0)
        return;
    if (ui.ask(QStringLiteral("Do you want to email to this list?"), Buttons::OkCancel, Icon::Question) !=
        Answer::Ok)
        return;
    view.moveFirst();
    const qint64 n = view.recordCount();
    QListWidget* list = p_.sendMail->List1;
    if (ui.ask(QStringLiteral(
                   "Do you want to add to the list? Press cancel if you want to email to just this list?"),
               Buttons::OkCancel, Icon::Question) != Answer::Ok)
        list->clear();
    QStringList entries;
    entries.reserve(n);
    for (qint64 i = 0; i < n; ++i) {
        entries << view.text(Email);
        view.moveNext();
    }
    list->addItems(entries);
}

void TableCommands::Command19_Click() {
    searchMaster(Email, p_.master->Text23->text(), true);
}

void TableCommands::Command37_Click() {
    searchMaster(QStringLiteral("name"), p_.master->Text16->text(), false);
}

// Pressed by the filters and the retrieval after they delete rows.
void TableCommands::Command20_Click() {
    p_.Data2->setRecordSource(Query::wholeTable(schema::Master));
    if (!p_.Data2->refresh())
        return; // silently, as the other commands rely on
    p_.systemPage->ProgressBar1->setValue(0);
}

void TableCommands::Command36_Click() {
    // Pending only: the next re-run of the master view, by any command, shows all of master.
    p_.Data2->setRecordSource(Query::wholeTable(schema::Master));
    p_.services.ui.tell(QStringLiteral("Number of unique records is:   ") +
                        QString::number(p_.Data2->recordCount()));
}

void TableCommands::Command33_Click() {
    Ui& ui = p_.services.ui;
    const Qt::SortOrder order =
        ui.ask(QStringLiteral(
                   "This will sort data in ascending order. Click CANCEL to sort in descending order?"),
               Buttons::OkCancel, Icon::Question) == Answer::Ok
            ? Qt::AscendingOrder
            : Qt::DescendingOrder;
    QTableView* grid = p_.master->MSFlexGrid5;
    const QModelIndex current = grid->currentIndex();
    // The columns the last click selected; the first cell's column when none.
    int left = current.isValid() ? current.column() : 0;
    int right = left;
    for (const QItemSelectionRange& range : grid->selectionModel()->selection()) {
        left = std::min(left, range.left());
        right = std::max(right, range.right());
    }
    try {
        // Stable sorts from the last key column to the first give the
        // order on all of them, the first column deciding.
        for (int column = right; column >= left; --column)
            p_.grid5->sortRows(column, order);
    } catch (const std::exception& e) {
        ui.tell(QStringLiteral("The grid could not be sorted: %1").arg(QString::fromLocal8Bit(e.what())),
                Icon::Exclamation);
    }
    // The selected cell stays where it was and now shows the row sorted there.
    if (current.isValid() && current.row() < p_.grid5->rowCount())
        grid->setCurrentIndex(p_.grid5->index(current.row(), current.column()));
}

void TableCommands::Command43_Click() {
    Ui& ui = p_.services.ui;
    DataView& view = *p_.Data2;
    ui.tell(QStringLiteral(
                "To delete a record, click on the record you wish to delete and then press this button"),
            Icon::Information);
    if (view.recordCount() == 0) {
        ui.tell(QStringLiteral("The database has no records to delete"));
        return;
    }
    const QModelIndex selected = p_.master->MSFlexGrid5->currentIndex();
    const qint64 position = p_.grid5->rowSetPosition(selected.isValid() ? selected.row() : 0);
    if (position < 0) {
        ui.tell(deleteFailedText(), Icon::Information);
        return;
    }
    view.setAbsolutePosition(position);
    if (ui.ask(QStringLiteral("Are you sure you want to delete this record?"), Buttons::OkCancel,
               Icon::Question) != Answer::Ok)
        return;
    // By the address the grid shows: another program may have changed the table.
    const QString shown = view.text(Email);
    if (p_.master->chkDoNotMail->isChecked()) {
        auto db = view.database();
        Status kept = db ? donotmail::add(**db, {handRemoval(shown, p_.services.clock.now())})
                         : Status(tl::unexpected(db.error()));
        if (!kept) {
            tellFailure(
                QStringLiteral("The address could not be put on the do-not-mail list; nothing was deleted."),
                kept.error());
            return;
        }
    }
    const Result<qint64> deleted = view.deleteCurrentByField(Email);
    Status refreshed = deleted ? view.refresh() : Status(tl::unexpected(deleted.error()));
    if (!refreshed)
        ui.tell(deleteFailedText(), Icon::Information);
    else if (*deleted == 0)
        ui.tell(QStringLiteral("%1 is no longer in the database; nothing was deleted.").arg(shown),
                Icon::Information);
}

void TableCommands::Command42_Click() {
    Ui& ui = p_.services.ui;
    if (ui.ask(AskDeleteAll, Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    if (p_.master->chkDoNotMail->isChecked()) {
        auto db = p_.Data2->database();
        Status kept = db ? donotmail::addMasterRows(**db, QStringLiteral("TRUE"),
                                                    handRemoval(QString(), p_.services.clock.now()))
                         : Status(tl::unexpected(db.error()));
        if (!kept) {
            tellFailure(QStringLiteral(
                            "The addresses could not be put on the do-not-mail list; nothing was deleted."),
                        kept.error());
            return;
        }
    }
    auto emptied = p_.Data2->execute(Statement::deleteAll(schema::Master));
    if (!emptied) {
        tellFailure(QStringLiteral("The master table could not be emptied."), emptied.error());
        return;
    }
    if (Status shown = p_.Data2->refresh(); !shown)
        tellFailure(QStringLiteral("The master table could not be shown again."), shown.error());
}

void TableCommands::cmdLargeScreen_Click() {
    if (!large_) {
        large_ = std::make_unique<LargeScreen>(*p_.master->MSFlexGrid5);
        connect(large_->grid, &QTableView::clicked, this, &TableCommands::MSFlexGrid5_Click);
        connect(large_->grid->horizontalHeader(), &QHeaderView::sectionClicked, this,
                &TableCommands::MSFlexGrid5_HeaderClick);
    }
    large_->showOver(*p_.window);
}

// ---- "New Email (System Table)" -------------------------------------------

void TableCommands::Command25_Click() {
    SystemPage* s = p_.systemPage;
    Ui& ui = p_.services.ui;
    QString field;
    switch (s->Combo1->currentIndex()) {
    case 0:
        field = Email;
        break;
    case 1:
        field = QStringLiteral("subject");
        break;
    default:
        ui.tell(QStringLiteral("Please use the drop down list to select a search criteria"));
        return;
    }
    p_.Data1->setRecordSource(Query::contains(schema::System, field, s->Text26->text()));
    if (Status shown = p_.Data1->refresh(); !shown)
        tellFailure(QStringLiteral("The system table could not be searched."), shown.error());
}

// Pressed by the filters and the retrieval after they change the tables.
void TableCommands::Command28_Click() {
    DataView& view = *p_.Data1;
    QProgressBar* bar = p_.systemPage->ProgressBar1;
    view.setRecordSource(Query::wholeTable(schema::System));
    if (auto percent = view.percentPosition())
        bar->setValue(*percent);
    // An unreadable database is told once per run, not at every press.
    if (!p_.refreshView(view))
        return;
    if (view.recordCount() > 0) {
        bar->setValue(0);
        p_.systemPage->setGridWidths();
    }
}

void TableCommands::Command45_Click() {
    Ui& ui = p_.services.ui;
    if (ui.ask(AskDeleteAll, Buttons::OkCancel, Icon::Question) != Answer::Ok)
        return;
    auto emptied = p_.Data1->execute(Statement::deleteAll(schema::System));
    if (!emptied) {
        tellFailure(QStringLiteral("The system table could not be emptied."), emptied.error());
        return;
    }
    // Retrievals read only mail they have not stored before: the user says
    // whether the messages just deleted come back with the next one.
    if (ui.ask(tabletexts::AskReadWholeInboxAgain, Buttons::YesNo, Icon::Question) == Answer::Yes) {
        auto db = p_.Data1->database();
        if (Status forgot = db ? fetched::forgetAll(**db) : Status(tl::unexpected(db.error())); !forgot)
            tellFailure(QStringLiteral("The record of stored messages could not be cleared."),
                        forgot.error());
    }
    if (Status shown = p_.Data1->refresh(); !shown)
        tellFailure(QStringLiteral("The system table could not be shown again."), shown.error());
}

} // namespace pelnar
