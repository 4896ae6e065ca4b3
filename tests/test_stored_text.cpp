// The texts of a fetched message on their way into the system table: the
// retrieval binds them as the UTF-8 the reader made (storedRow), where it once
// bound the reader's UTF-16 and had the engine convert it (systemRow). The
// file must hold exactly the fields' texts in UTF-8, and NULL for a missing
// field, for ordinary and hostile messages alike. The engine's conversion did
// not always: it read a text beginning with U+FEFF or U+FFFE as one with a
// byte-order mark, dropping the U+FEFF or reading the rest byte-swapped.
// Every case runs on both engines.

#include "database/DataView.h"
#include "database/Database.h"
#include "database/PreparedStatement.h"
#include "intake/retrieval.h"
#include "platform/mail/MailSystem.h"
#include "platform/mail/messagefields.h"
#include "support/PostgresServer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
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

// Stores the fields by both roads on a fresh database of the engine; the two
// rows as the database holds them, empty for a road the database refused.
std::pair<Stored, Stored> storeBothWays(const QString& engine, const mail::MessageFields& fields) {
    test::TestHome home;
    QDir().mkpath(QFileInfo(home.databasePath()).path());
    DataView view;
    view.setDatabaseName(test::newDatabaseLocation(engine, home));
    view.setRecordSource(Query::wholeTable(schema::System));
    auto db = view.database();
    if (!db)
        return {};
    Stored converted, asMade;
    if (view.addNew(intake::systemRow(fields)))
        converted = storedAt(**db, (*db)->lastInsertedRowId());
    if (view.addNewUtf8(intake::storedRow(fields)))
        asMade = storedAt(**db, (*db)->lastInsertedRowId());
    return {converted, asMade};
}

// A server keeps no NUL in a text: it refuses such a row by either road.
bool holdsNul(const Stored& row) {
    for (const auto& value : row)
        if (value && value->contains('\0'))
            return true;
    return false;
}

// The engine read a byte-order mark at the start of a UTF-16 text.
bool markRead(const QString& engine, const mail::MessageFields& fields) {
    return engine == QStringLiteral("sqlite") &&
           (fields.noteText.startsWith(QChar(0xFEFF)) || fields.noteText.startsWith(QChar(0xFFFE)) ||
            fields.subject.startsWith(QChar(0xFEFF)));
}

// Checks the two rows of storeBothWays against what the fields say.
void compareRoads(const QString& engine, const mail::MessageFields& fields) {
    const auto [converted, asMade] = storeBothWays(engine, fields);
    const Stored want = expected(fields);
    if (engine == QStringLiteral("postgresql") && holdsNul(want)) {
        QVERIFY(converted.isEmpty());
        QVERIFY(asMade.isEmpty());
        return;
    }
    QCOMPARE(asMade, want);
    // The old road agrees but where the engine read a byte-order mark.
    QCOMPARE(converted == asMade, !markRead(engine, fields));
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

  private:
    static void addMessageRows(const QString& engine);
    static void addFieldRows(const QString& engine);
};

void StoredTextTest::messagesStoredAsRead_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QByteArray>("raw");
    for (const QString& engine : test::engines())
        addMessageRows(engine);
}

void StoredTextTest::addMessageRows(const QString& engine) {
    const auto row = [&engine](const char* name) -> QTestData& {
        return QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(name))) << engine;
    };
    const QByteArray plain = "Content-Type: text/plain; charset=utf-8\r\n";
    row("ASCII") << message("Subject: Hello\r\n" + plain, "Hello there.\r\nSecond line.\r\n");
    row("UTF-8 in body and header") << message(
        "Subject: Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC\r\n" +
            plain,
        "Gr\xC3\xBC\xC3\x9F"
        "e, \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E, \xF0\x9F\x98\x80 smile\r\n");
    row("invalid UTF-8 (read as Windows-1252)")
        << message("Subject: caf\xE9\r\n" + plain, "caf\xE9 \x80 \xC3 \xFF\xFE end\r\n");
    row("encoded surrogate bytes") << message("Subject: x\r\n" + plain, "before \xED\xA0\x80 after\r\n");
    row("overlong and truncated sequences")
        << message("Subject: x\r\n" + plain, "\xC0\xAF \xE0\x80\xAF \xF0\x9F\x98\r\n");
    row("NUL in the body") << message("Subject: nul\r\n" + plain, QByteArray("a\0b\0\0c\r\n", 9));
    row("byte-order marks") << message("Subject: bom\r\n" + plain, "\xEF\xBB\xBF\xEF\xBB\xBF"
                                                                   "after two marks \xEF\xBB\xBF inside\r\n");
    row("ISO-8859-1 declared") << message(
        "Subject: =?iso-8859-1?q?Caf=E9?=\r\nContent-Type: text/plain; charset=iso-8859-1\r\n",
        "Caf\xE9\r\n");
    row("UTF-16 body") << message("Subject: utf16\r\n" + plain,
                                  QByteArray("\xFF\xFEh\0i\0\x3D\xD8\x00\xDE", 10));
    row("lone line ends and blanks at the ends")
        << message("Subject:   padded   \r\n" + plain, "   one\rtwo\nthree   ");
    row("only blanks") << message("Subject: blanks\r\n" + plain, "     ");
    row("no body, no subject") << message(plain, "");
    row("HTML with references to surrogates and NUL")
        << message("Subject: html\r\nContent-Type: text/html; charset=utf-8\r\n",
                   "<p>a &#xD800; b &#56320; c &#0; d &#x1F600; e &#x110000;</p>");
    QByteArray longBody;
    for (int i = 0; i < 40000; ++i)
        longBody += "line " + QByteArray::number(i) + " \xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\r\n";
    row("a long text (1 MB)") << message("Subject: long\r\n" + plain, longBody);
    row("returned mail") << message("Subject: Undelivered Mail Returned to Sender\r\n" + plain,
                                    "This is the mail system.\r\n\r\n<gone@x.example>: user unknown\r\n");
    row("U+FEFF at the start of the note and the subject") << message(
        "Subject: =?utf-8?b?77u/SGk=?=\r\nContent-Type: text/html; charset=utf-8\r\n", "&#xFEFF;Hello");
    row("U+FFFE at the start of the note")
        << message("Subject: x\r\nContent-Type: text/html; charset=utf-8\r\n", "&#xFFFE;abc");
}

void StoredTextTest::messagesStoredAsRead() {
    QFETCH(QString, engine);
    QFETCH(QByteArray, raw);
    const mail::MessageFields fields = mail::readMessageFields(raw, std::nullopt);
    QCOMPARE(fields.noteUtf8, fields.noteText.toUtf8());
    compareRoads(engine, fields);
}

// Fields made by hand, as a source other than the reader may hand them over:
// without noteUtf8, NULLs and empty texts apart.
void StoredTextTest::fieldsStoredAsGiven_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("withUtf8");
    for (const QString& engine : test::engines())
        addFieldRows(engine);
}

void StoredTextTest::addFieldRows(const QString& engine) {
    const auto row = [&engine](const char* name) -> QTestData& {
        return QTest::newRow(qPrintable(engine + QStringLiteral(": ") + QLatin1String(name))) << engine;
    };
    row("null note") << QString() << false;
    row("empty note") << QStringLiteral("") << false;
    row("empty note, made") << QStringLiteral("") << true;
    row("blanks only") << QStringLiteral("   ") << true;
    row("NUL inside") << QStringLiteral("a") + QChar(0) + QStringLiteral("b ") << false;
    row("NUL inside, made") << QStringLiteral(" a") + QChar(0) + QStringLiteral("b") << true;
    row("surrogate pair") << QStringLiteral(" \U0001F600 x") << true;
    row("noncharacters") << QString(QChar(0xFFFF)) + QChar(0xFDD0) + QChar(0xFFFE) << true;
    row("U+FEFF first") << QString(QChar(0xFEFF)) + QStringLiteral("x") << false;
    row("U+FFFE first, made") << QString(QChar(0xFFFE)) + QStringLiteral("ab") << true;
    row("long, no UTF-8 made") << QStringLiteral("\u00E4b\u20AC ").repeated(200000) << false;
}

void StoredTextTest::fieldsStoredAsGiven() {
    QFETCH(QString, engine);
    QFETCH(QString, note);
    QFETCH(bool, withUtf8);
    mail::MessageFields fields;
    fields.originatorAddress = QStringLiteral("a@x.example");
    fields.subject = QStringLiteral("");
    fields.originatorName = QStringLiteral("\u00C5sa");
    fields.noteText = note;
    if (withUtf8)
        fields.noteUtf8 = note.toUtf8();
    compareRoads(engine, fields);
    if (QTest::currentTestFailed() || (engine == QStringLiteral("postgresql") && note.contains(QChar(0))))
        return;
    const Stored asMade = storeBothWays(engine, fields).second;
    QVERIFY(asMade[1] && asMade[1]->isEmpty()); // an empty subject is no NULL
    QVERIFY(!asMade[2]);                        // nor a missing date an empty one
    QCOMPARE(bool(asMade[4]), !note.isNull());
}

// A lone surrogate (no reader makes one, but a hand-made field may hold it):
// the engine's own conversion took the character after a lone high surrogate
// into a garbage code point; as UTF-8 the neighbours stay and the stored
// text is valid UTF-8.
void StoredTextTest::loneSurrogateKeepsItsNeighbours() {
    mail::MessageFields fields;
    fields.noteText =
        QStringLiteral("a") + QChar(0xD800) + QStringLiteral("x") + QChar(0xDC00) + QStringLiteral("y");
    const Stored asMade = storeBothWays(QStringLiteral("sqlite"), fields).second;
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
