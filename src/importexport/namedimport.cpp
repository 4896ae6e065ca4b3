#include "importexport/namedimport.h"

#include "database/AddressInserter.h"
#include "database/Database.h"
#include "database/onewriter.h"
#include "importexport/addressimport.h"
#include "importexport/csv.h"

namespace pelnar::importexport {

namespace {

QString headerName(QString cell) {
    cell.remove(QChar(0xFEFF));
    cell = cell.simplified().toLower();
    cell.remove(u'_');
    return cell;
}

bool isOneOf(const QString& name, std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names)
        if (name == QStringView(n))
            return true;
    return false;
}

constexpr int kShownNotAddresses = 5;

} // namespace

Columns headerColumns(const QStringList& header) {
    Columns columns;
    for (int i = 0; i < header.size(); ++i) {
        const QString name = headerName(header[i]);
        if (columns.email < 0 && isOneOf(name, {u"email", u"e-mail", u"email address", u"e-mail address",
                                                u"emailaddress", u"mail"}))
            columns.email = i;
        else if (columns.name < 0 && isOneOf(name, {u"name", u"full name", u"fullname", u"display name"}))
            columns.name = i;
    }
    return columns;
}

QString addressIn(const QString& cell) {
    QString text = cell.trimmed();
    const qsizetype open = text.lastIndexOf(u'<');
    if (open >= 0 && text.endsWith(u'>'))
        text = text.mid(open + 1, text.size() - open - 2).trimmed();
    const qsizetype at = text.lastIndexOf(u'@');
    if (at <= 0 || at == text.size() - 1)
        return {};
    for (const QChar c : text)
        if (c.isSpace() || c == u',' || c == u';' || c == u'<' || c == u'>' || c == u'(' || c == u')' ||
            c == u'[' || c == u']' || c == u'"')
            return {};
    return text;
}

std::optional<Contacts> readContacts(QStringView text) {
    const QChar separator = importexport::detectSeparator(text);
    QList<QStringList> records = importexport::parseCsv(text, separator);
    if (records.isEmpty())
        return std::nullopt;
    const Columns columns = headerColumns(records.first());
    if (columns.email < 0)
        return std::nullopt;
    Contacts contacts{separator, {}, {}};
    contacts.rows.reserve(size_t(records.size()));
    for (qsizetype r = 1; r < records.size(); ++r) {
        const QStringList& record = records[r];
        // A cell our own export guarded against spreadsheet formulas reads back as it was.
        const QString cell =
            withoutFormulaGuard(columns.email < record.size() ? record[columns.email] : QString());
        const QString email = addressIn(cell);
        if (email.isEmpty()) {
            contacts.notAddresses << cell.trimmed();
            continue;
        }
        const QString name = columns.name >= 0 && columns.name < record.size()
                                 ? withoutFormulaGuard(record[columns.name]).trimmed()
                                 : QString();
        contacts.rows.push_back(Contact{email, name});
    }
    return contacts;
}

QString contactsSummary(const ContactsOutcome& o) {
    QString text = QStringLiteral("Import finished: %1 added, %2 already in the list, %3 on the do-not-mail "
                                  "list, %4 not an address.")
                       .arg(o.added)
                       .arg(o.alreadyThere)
                       .arg(o.doNotMail)
                       .arg(o.notAddresses.size());
    if (!o.notAddresses.isEmpty()) {
        QStringList shown;
        for (qsizetype i = 0; i < o.notAddresses.size() && i < kShownNotAddresses; ++i)
            shown << (o.notAddresses[i].isEmpty() ? QStringLiteral("(empty)")
                                                  : u'"' + o.notAddresses[i] + u'"');
        text += QStringLiteral("\nNot an address: %1%2")
                    .arg(shown.join(QStringLiteral(", ")),
                         o.notAddresses.size() > kShownNotAddresses ? QStringLiteral(", …") : QString());
    }
    return text;
}

Result<ContactsOutcome> storeContacts(Database& db, const QString& table, bool withNames,
                                      const Contacts& contacts, const SkipAddress& skip,
                                      const Progress& progress) {
    auto inserter = AddressInserter::open(
        db, table, withNames ? AddressInserter::Options::WithNames : AddressInserter::Options::None);
    if (!inserter)
        return tl::unexpected(importexport::nothingImported(inserter.error()));

    ContactsOutcome outcome;
    outcome.notAddresses = contacts.notAddresses;
    const qint64 total = qint64(contacts.rows.size());
    qint64 read = 0, refused = 0;
    const Status s = asOneWriter(db, [&]() -> Status {
        for (const Contact& c : contacts.rows) {
            report(progress, ++read, total);
            if (skip && skip(c.email)) {
                ++outcome.doNotMail;
                continue;
            }
            if (Status inserted = inserter->insert(c.email, c.name); !inserted) {
                // A full disk or an I/O error rolls the transaction back: stop, do not go on row by row.
                if (inserter->rolledBack())
                    return inserted;
                ++refused; // counted as a row the table would not take
            }
        }
        const Result<AddressInserter::Counts> counts = inserter->finish();
        if (!counts)
            return tl::unexpected(counts.error());
        outcome.added = counts->added;
        outcome.alreadyThere = counts->alreadyThere + refused;
        outcome.doNotMail += counts->doNotMail;
        return {};
    });
    if (!s) {
        // The whole file goes in or nothing does: the sentence says so, and
        // callers show it as it stands.
        return tl::unexpected(importexport::nothingImported(s.error()));
    }
    return outcome;
}

} // namespace pelnar::importexport
