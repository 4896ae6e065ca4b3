#include "importexport/csv.h"
#include "importexport/namedimport.h"

#include <QTest>

using namespace pelnar;

namespace {
using Records = QList<QStringList>;
}

Q_DECLARE_METATYPE(Records)

class CsvTest : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
    void separator_data();
    void separator();
    void quotedRoundTrips_data();
    void quotedRoundTrips();
    void contacts_data();
    void contacts();
    void summaryShowsTheFirstFew();
};

void CsvTest::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<Records>("records");
    const QString c = QStringLiteral(",");
    QTest::newRow("plain, CRLF") << QStringLiteral("a,b\r\nc,d\r\n") << c << Records{{"a", "b"}, {"c", "d"}};
    QTest::newRow("LF and lone CR, no line end at the end")
        << QStringLiteral("a,b\nc,d\re,f") << c << Records{{"a", "b"}, {"c", "d"}, {"e", "f"}};
    QTest::newRow("embedded comma") << QStringLiteral("\"Doe, Jane\",j@x.com") << c
                                    << Records{{"Doe, Jane", "j@x.com"}};
    QTest::newRow("embedded line breaks") << QStringLiteral("\"line 1\r\nline 2\",x\r\n\"a\nb\",y") << c
                                          << Records{{"line 1\r\nline 2", "x"}, {"a\nb", "y"}};
    QTest::newRow("doubled quotes") << QStringLiteral("\"say \"\"hi\"\"\",\"\"\"\"") << c
                                    << Records{{"say \"hi\"", "\""}};
    QTest::newRow("empty fields, quoted and not")
        << QStringLiteral(",\"\",\r\n") << c << Records{{"", "", ""}};
    QTest::newRow("blank lines dropped") << QStringLiteral("a\r\n\r\n\nb\r\n") << c << Records{{"a"}, {"b"}};
    QTest::newRow("byte-order mark") << QStringLiteral("\uFEFFemail,name\r\n") << c
                                     << Records{{"email", "name"}};
    QTest::newRow("quote inside an unquoted field is a character")
        << QStringLiteral("5\" disk,x") << c << Records{{"5\" disk", "x"}};
    QTest::newRow("text after the closing quote is kept")
        << QStringLiteral("\"a\"b,c") << c << Records{{"ab", "c"}};
    QTest::newRow("unclosed quote runs to the end")
        << QStringLiteral("\"open,\r\nrest") << c << Records{{"open,\r\nrest"}};
    QTest::newRow("semicolon separator, comma is text")
        << QStringLiteral("Doe, Jane;j@x.com") << QStringLiteral(";") << Records{{"Doe, Jane", "j@x.com"}};
    QTest::newRow("tab separator") << QStringLiteral("a b\tc,d") << QStringLiteral("\t")
                                   << Records{{"a b", "c,d"}};
    QTest::newRow("spaces are kept") << QStringLiteral(" a , b ") << c << Records{{" a ", " b "}};
}

void CsvTest::parse() {
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QFETCH(Records, records);
    QCOMPARE(importexport::parseCsv(text, separator.front()), records);
}

void CsvTest::separator_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("separator");
    QTest::newRow("comma") << QStringLiteral("email,name\r\na;b,c") << QStringLiteral(",");
    QTest::newRow("semicolon") << QStringLiteral("email;name;city\r\na,b") << QStringLiteral(";");
    QTest::newRow("tab") << QStringLiteral("name\temail\r\n") << QStringLiteral("\t");
    QTest::newRow("separators inside quotes do not count")
        << QStringLiteral("\"a,b,c\";\"d,e\";x\r\n") << QStringLiteral(";");
    QTest::newRow("one column: comma") << QStringLiteral("email\r\na@x.com") << QStringLiteral(",");
    QTest::newRow("only the first record counts")
        << QStringLiteral("email;name\r\na,b,c,d,e") << QStringLiteral(";");
}

void CsvTest::separator() {
    QFETCH(QString, text);
    QFETCH(QString, separator);
    QCOMPARE(importexport::detectSeparator(text), separator.front());
}

void CsvTest::quotedRoundTrips_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << QStringLiteral("Jane") << QStringLiteral("Jane");
    QTest::newRow("comma") << QStringLiteral("Doe, Jane") << QStringLiteral("\"Doe, Jane\"");
    QTest::newRow("quote") << QStringLiteral("5\" disk") << QStringLiteral("\"5\"\" disk\"");
    QTest::newRow("line break") << QStringLiteral("a\r\nb") << QStringLiteral("\"a\r\nb\"");
    QTest::newRow("non-ASCII") << QStringLiteral("Zoë ✓") << QStringLiteral("Zoë ✓");
    QTest::newRow("empty") << QString() << QString();
}

void CsvTest::quotedRoundTrips() {
    QFETCH(QString, field);
    QFETCH(QString, written);
    QCOMPARE(importexport::csvQuoted(field), written);
    const QString line =
        importexport::csvQuoted(field) + u',' + importexport::csvQuoted(field) + QStringLiteral("\r\n");
    const QList<QStringList> back = importexport::parseCsv(QStringLiteral("h,h\r\n") + line, u',');
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[1], (QStringList{field, field}));
}

void CsvTest::contacts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isCsv");
    QTest::addColumn<QStringList>("emails");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("notAddresses");
    QTest::newRow("email then name") << QStringLiteral(
                                            "email,name\r\na@x.com,Ann\r\nb@y.org,\"Doe, Bob\"\r\n")
                                     << true << QStringList{"a@x.com", "b@y.org"}
                                     << QStringList{"Ann", "Doe, Bob"} << QStringList{};
    QTest::newRow("name then email, other columns, any letter case")
        << QStringLiteral("City;Full Name;E-Mail Address\r\nRome;Ann;a@x.com\r\n") << true
        << QStringList{"a@x.com"} << QStringList{"Ann"} << QStringList{};
    QTest::newRow("tab separated, no name column")
        << QStringLiteral("Email\tCity\r\na@x.com\tRome\r\n") << true << QStringList{"a@x.com"}
        << QStringList{""} << QStringList{};
    QTest::newRow("name with a line break")
        << QStringLiteral("name,email\r\n\"Ann\r\nSmith\",a@x.com") << true << QStringList{"a@x.com"}
        << QStringList{"Ann\r\nSmith"} << QStringList{};
    QTest::newRow("spaces and Name <address> in the email cell")
        << QStringLiteral("email,name\r\n  a@x.com ,Ann\r\nBob <b@y.org>,Bob\r\n") << true
        << QStringList{"a@x.com", "b@y.org"} << QStringList{"Ann", "Bob"} << QStringList{};
    QTest::newRow("not addresses are set aside")
        << QStringLiteral("email,name\r\nnobody,N\r\n,Empty\r\n@x.com,A\r\na@,B\r\ntwo a@x.com,C\r\nshort\r\n"
                          "ok@x.com,D\r\n")
        << true << QStringList{"ok@x.com"} << QStringList{"D"}
        << QStringList{"nobody", "", "@x.com", "a@", "two a@x.com", "short"};
    QTest::newRow("header names no email column: a plain file")
        << QStringLiteral("Name,Mailbox\r\nAnn,a@x.com\r\n") << false << QStringList{} << QStringList{}
        << QStringList{};
    QTest::newRow("no header: a plain file") << QStringLiteral("a@x.com\r\nb@y.org\r\n") << false
                                             << QStringList{} << QStringList{} << QStringList{};
    QTest::newRow("empty file") << QString() << false << QStringList{} << QStringList{} << QStringList{};
}

void CsvTest::contacts() {
    QFETCH(QString, text);
    QFETCH(bool, isCsv);
    QFETCH(QStringList, emails);
    QFETCH(QStringList, names);
    QFETCH(QStringList, notAddresses);
    const std::optional<importexport::Contacts> read = importexport::readContacts(text);
    QCOMPARE(bool(read), isCsv);
    if (!read)
        return;
    QStringList gotEmails, gotNames;
    for (const importexport::Contact& c : read->rows) {
        gotEmails << c.email;
        gotNames << c.name;
    }
    QCOMPARE(gotEmails, emails);
    QCOMPARE(gotNames, names);
    QCOMPARE(read->notAddresses, notAddresses);
}

void CsvTest::summaryShowsTheFirstFew() {
    importexport::ContactsOutcome o;
    o.added = 1200000;
    o.alreadyThere = 3;
    o.doNotMail = 2;
    o.notAddresses = QStringList{"a", "", "c", "d", "e", "f"};
    QCOMPARE(
        importexport::contactsSummary(o),
        QStringLiteral("Import finished: 1200000 added, 3 already in the list, 2 on the do-not-mail list, 6 "
                       "not an address.\nNot an address: \"a\", (empty), \"c\", \"d\", \"e\", …"));
    QCOMPARE(
        importexport::contactsSummary(importexport::ContactsOutcome{}),
        QStringLiteral("Import finished: 0 added, 0 already in the list, 0 on the do-not-mail list, 0 not "
                       "an address."));
}

QTEST_GUILESS_MAIN(CsvTest)
#include "test_csv.moc"
