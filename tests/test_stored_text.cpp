// The texts of a fetched message on their way into the system table: the
// retrieval binds them as the UTF-8 the reader made (storedRow), where it once
// bound the reader's UTF-16 and had the engine convert it (systemRow). The
// file must hold exactly the fields' texts in UTF-8, and NULL for a missing
// field, for ordinary and hostile messages alike. The engine's conversion did
// not always: it read a text beginning with U+FEFF or U+FFFE as one with a
// byte-order mark, dropping the U+FEFF or reading the rest byte-swapped.

#include "database/DataView.h"
#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "intake/retrieval.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/messagefields.h"
#include "support/TestHome.h"

#include <QTest>

using namespace pelnar;

namespace {

const QStringList kColumns = {QStringLiteral("email"), QStringLiteral("subject"), QStringLiteral("date"),
                              QStringLiteral("name"),  QStringLiteral("text"),    QStringLiteral("bounce")};

// One column of a stored row as the file holds it: nothing for NULL.
using Stored = QList<std::optional<QByteArray>>;

Stored storedAt(Database& db, qint64 rowId) {
    auto row = PreparedStatement::prepare(
        db, QStringLiteral("SELECT %1 FROM system WHERE rowid = ?").arg(kColumns.join(u',')), {rowId},
        QStringLiteral("read row"));
    if (!row || !row->step().value_or(false))
        return {};
    Stored out;
    for (int c = 0; c < int(kColumns.size()); ++c) {
        if (row->isNull(c)) {
            out.append(std::nullopt);
        } else {
            const std::string_view bytes = row->utf8(c);
            out.append(QByteArray(bytes.data(), qsizetype(bytes.size())));
        }
    }
    return out;
}

// The row systemRow describes, as the file should hold it.
Stored expected(const mail::MessageFields& fields) {
    Stored out;
    for (const auto& [name, value] : intake::systemRow(fields))
        out.append(value.isNull() ? std::nullopt : std::optional<QByteArray>(value.toUtf8()));
    return out;
}

// Stores the fields by both roads; the two rows as the file holds them.
std::pair<Stored, Stored> storeBothWays(const mail::MessageFields& fields) {
    test::TestHome home;
    DataView view;
    view.setDatabaseName(home.file(QStringLiteral("stored.db")));
    view.setRecordSource(Query::wholeTable(schema::System));
    if (Status added = view.addNew(intake::systemRow(fields)); !added) {
        qWarning() << added.error().message();
        return {};
    }
    auto db = view.database();
    if (!db)
        return {};
    const qint64 converted = (*db)->lastInsertedRowId();
    if (!view.addNewUtf8(intake::storedRow(fields)))
        return {};
    const qint64 asMade = (*db)->lastInsertedRowId();
    return {storedAt(**db, converted), storedAt(**db, asMade)};
}

QByteArray message(const QByteArray& headers, const QByteArray& body) {
    return "From: Someone <someone@x.example>\r\nTo: me@x.example\r\nDate: Tue, 1 Jul 2003 10:52:37 "
           "+0200\r\n" +
           headers + "\r\n" + body;
}

} // namespace

class StoredTextTest : public QObject {
    Q_OBJECT
  private slots:
    void messagesStoredAsRead_data();
    void messagesStoredAsRead();
    void fieldsStoredAsGiven_data();
    void fieldsStoredAsGiven();
    void loneSurrogateKeepsItsNeighbours();
};

void StoredTextTest::messagesStoredAsRead_data() {
    QTest::addColumn<QByteArray>("raw");
    const QByteArray plain = "Content-Type: text/plain; charset=utf-8\r\n";
    QTest::newRow("ASCII") << message("Subject: Hello\r\n" + plain, "Hello there.\r\nSecond line.\r\n");
    QTest::newRow("UTF-8 in body and header")
        << message("Subject: Gr\xC3\xBC\xC3\x9F"
                   "e \xE6\x97\xA5\xE6\x9C\xAC\r\n" +
                       plain,
                   "Gr\xC3\xBC\xC3\x9F"
                   "e, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, \xF0\x9F\x98\x80 smile\r\n");
    QTest::newRow("invalid UTF-8 (read as Windows-1252)")
        << message("Subject: caf\xE9\r\n" + plain, "caf\xE9 \x80 \xC3 \xFF\xFE end\r\n");
    QTest::newRow("encoded surrogate bytes")
        << message("Subject: x\r\n" + plain, "before \xED\xA0\x80 after\r\n");
    QTest::newRow("overlong and truncated sequences")
        << message("Subject: x\r\n" + plain, "\xC0\xAF \xE0\x80\xAF \xF0\x9F\x98\r\n");
    QTest::newRow("NUL in the body") << message("Subject: nul\r\n" + plain, QByteArray("a\0b\0\0c\r\n", 9));
    QTest::newRow("byte-order marks")
        << message("Subject: bom\r\n" + plain, "\xEF\xBB\xBF\xEF\xBB\xBF"
                                               "after two marks \xEF\xBB\xBF inside\r\n");
    QTest::newRow("ISO-8859-1 declared")
        << message("Subject: =?iso-8859-1?q?Caf=E9?=\r\nContent-Type: text/plain; charset=iso-8859-1\r\n",
                   "Caf\xE9\r\n");
    QTest::newRow("UTF-16 body") << message("Subject: utf16\r\n" + plain,
                                            QByteArray("\xFF\xFEh\0i\0\x3D\xD8\x00\xDE", 10));
    QTest::newRow("lone line ends and blanks at the ends")
        << message("Subject:   padded   \r\n" + plain, "   one\rtwo\nthree   ");
    QTest::newRow("only blanks") << message("Subject: blanks\r\n" + plain, "     ");
    QTest::newRow("no body, no subject") << message(plain, "");
    QTest::newRow("HTML with references to surrogates and NUL")
        << message("Subject: html\r\nContent-Type: text/html; charset=utf-8\r\n",
                   "<p>a &#xD800; b &#56320; c &#0; d &#x1F600; e &#x110000;</p>");
    QByteArray longBody;
    for (int i = 0; i < 40000; ++i)
        longBody += "line " + QByteArray::number(i) + " \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    QTest::newRow("a long text (1 MB)") << message("Subject: long\r\n" + plain, longBody);
    QTest::newRow("returned mail") << message(
        "Subject: Undelivered Mail Returned to Sender\r\n" + plain,
        "This is the mail system.\r\n\r\n<gone@x.example>: user unknown\r\n");
    QTest::newRow("U+FEFF at the start of the note and the subject") << message(
        "Subject: =?utf-8?b?77u/SGk=?=\r\nContent-Type: text/html; charset=utf-8\r\n", "&#xFEFF;Hello");
    QTest::newRow("U+FFFE at the start of the note")
        << message("Subject: x\r\nContent-Type: text/html; charset=utf-8\r\n", "&#xFFFE;abc");
}

void StoredTextTest::messagesStoredAsRead() {
    QFETCH(QByteArray, raw);
    const mail::MessageFields fields = mail::readMessageFields(raw, std::nullopt);
    QCOMPARE(fields.noteUtf8, fields.noteText.toUtf8());
    const auto [converted, asMade] = storeBothWays(fields);
    QCOMPARE(asMade, expected(fields));
    // The old road agrees but where it read a byte-order mark.
    const bool marked = fields.noteText.startsWith(QChar(0xFEFF)) ||
                        fields.noteText.startsWith(QChar(0xFFFE)) || fields.subject.startsWith(QChar(0xFEFF));
    QCOMPARE(converted == asMade, !marked);
}

// Fields made by hand, as a source other than the reader may hand them over:
// without noteUtf8, NULLs and empty texts apart.
void StoredTextTest::fieldsStoredAsGiven_data() {
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("withUtf8");
    QTest::newRow("null note") << QString() << false;
    QTest::newRow("empty note") << QStringLiteral("") << false;
    QTest::newRow("empty note, made") << QStringLiteral("") << true;
    QTest::newRow("blanks only") << QStringLiteral("   ") << true;
    QTest::newRow("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b ") << false;
    QTest::newRow("NUL inside, made") << QStringLiteral(" a") + QChar(0) + QStringLiteral("b") << true;
    QTest::newRow("surrogate pair") << QStringLiteral(" \U0001F600 x") << true;
    QTest::newRow("noncharacters") << QString(QChar(0xFFFF)) + QChar(0xFDD0) + QChar(0xFFFE) << true;
    QTest::newRow("U+FEFF first") << QString(QChar(0xFEFF)) + QStringLiteral("x") << false;
    QTest::newRow("U+FFFE first, made") << QString(QChar(0xFFFE)) + QStringLiteral("ab") << true;
    QTest::newRow("long, no UTF-8 made") << QStringLiteral("\u00E4b\u20AC ").repeated(200000) << false;
}

void StoredTextTest::fieldsStoredAsGiven() {
    QFETCH(QString, note);
    QFETCH(bool, withUtf8);
    mail::MessageFields fields;
    fields.originatorAddress = QStringLiteral("a@x.example");
    fields.subject = QStringLiteral("");
    fields.originatorName = QStringLiteral("\u00C5sa");
    fields.noteText = note;
    if (withUtf8)
        fields.noteUtf8 = note.toUtf8();
    const auto [converted, asMade] = storeBothWays(fields);
    QCOMPARE(asMade, expected(fields));
    QVERIFY(asMade[1] && asMade[1]->isEmpty()); // an empty subject is no NULL
    QVERIFY(!asMade[2]);                        // nor a missing date an empty one
    QCOMPARE(bool(asMade[4]), !note.isNull());
    const bool marked = note.startsWith(QChar(0xFEFF)) || note.startsWith(QChar(0xFFFE));
    QCOMPARE(converted == asMade, !marked);
}

// A lone surrogate (no reader makes one, but a hand-made field may hold it):
// the engine's own conversion took the character after a lone high surrogate
// into a garbage code point; as UTF-8 the neighbours stay and the stored
// text is valid UTF-8.
void StoredTextTest::loneSurrogateKeepsItsNeighbours() {
    mail::MessageFields fields;
    fields.noteText =
        QStringLiteral("a") + QChar(0xD800) + QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("y");
    const auto [converted, asMade] = storeBothWays(fields);
    QCOMPARE(asMade.size(), kColumns.size());
    const QByteArray text = *asMade[4];
    QVERIFY(QByteArrayView(text).isValidUtf8());
    const QString back = QString::fromUtf8(text);
    QCOMPARE(back.size(), 5);
    QCOMPARE(back[0], u'a');
    QCOMPARE(back[2], u'x');
    QCOMPARE(back[4], u'y');
}

QTEST_GUILESS_MAIN(StoredTextTest)
#include "test_stored_text.moc"
