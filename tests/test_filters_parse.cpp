#include "intake/deletionlog.h"
#include "intake/returnedmail.h"
#include "platform/datetimetext.h"

#include <QDateTime>
#include <QTest>

using namespace pelnar;

// What Parse returns, written out: "-" stands for an unset element.
static QStringList shown(const std::vector<std::optional<QString>>& elements) {
    QStringList out;
    for (const auto& e : elements)
        out << (e ? *e : QStringLiteral("-"));
    return out;
}

class FiltersParseTest : public QObject {
    Q_OBJECT
  private slots:
    void parse_data();
    void parse();
    void candidatesAndItems_data();
    void candidatesAndItems();
    void deletionKeys_data();
    void deletionKeys();
    void blockAndView();
    void controlsNeverReachTheLog_data();
    void controlsNeverReachTheLog();
    void keysOfAStrayNulLog();
    void viewMarksNuls_data();
    void viewMarksNuls();
};

void FiltersParseTest::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("elements");
    QTest::newRow("no separator") << "a@b.c" << QStringList{"a@b.c"};
    QTest::newRow("empty text") << "" << QStringList{""};
    QTest::newRow("lead, double and trailing comma") << ",a,,b," << QStringList{"a", "b", "", "-", "-"};
    QTest::newRow("comma list of two") << "x@a,y@b," << QStringList{"x@a", "y@b", ""};
    QTest::newRow("no trailing comma") << "x,y" << QStringList{"x", "y"};
    QTest::newRow("only commas") << ",," << QStringList{"", "-", "-"};
}

void FiltersParseTest::parse() {
    QFETCH(QString, text);
    QFETCH(QStringList, elements);
    QCOMPARE(shown(intake::Parse(text, QStringLiteral(","))), elements);
}

void FiltersParseTest::candidatesAndItems_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("candidates");
    QTest::addColumn<QStringList>("items");
    QTest::newRow("one address in angle brackets")
        << "Your message to <joe@example.com> could not be delivered."
        << "joe@example.com" << QStringList{"joe@example.com"};
    QTest::newRow("comma and semicolon list")
        << "Failed: a@x.com, b@y.com; c@z.com"
        << "a@x.com, b@y.com c@z.com" << QStringList{"a@x.com", "b@y.com", "c@z.com"};
    QTest::newRow("lone comma between spaces") << "a@x.com , b@y.com"
                                               << "a@x.com b@y.com" << QStringList{"a@x.com", "b@y.com"};
    QTest::newRow("single candidate keeps its comma") << "to a@x.com, failed"
                                                      << "a@x.com," << QStringList{"a@x.com,"};
    QTest::newRow("two @ in one candidate") << "a@x.com,b@y.com"
                                            << "a@x.com,b@y.com" << QStringList{"a@x.com", "b@y.com"};
    QTest::newRow("address, comma, word")
        << "x a@x.com,Recipient y z@q"
        << "a@x.com,Recipient z@q" << QStringList{"a@x.com", "Recipient", "z@q"};
    QTest::newRow("CRLF between addresses") << "a@x.com\r\nb@y.com"
                                            << "a@x.com b@y.com" << QStringList{"a@x.com", "b@y.com"};
    QTest::newRow("LF between addresses") << "a@x.com\nb@y.com"
                                          << "a@x.com\nb@y.com" << QStringList{"a@x.com\nb@y.com"};
    QTest::newRow("slashes, braces, colons") << "mailto:{u@h.org}/x\\v@w.net"
                                             << "u@h.org v@w.net" << QStringList{"u@h.org", "v@w.net"};
    QTest::newRow("dots, quotes, parentheses stay") << "(\"q@r.s\")."
                                                    << "(\"q@r.s\")." << QStringList{"(\"q@r.s\")."};
    QTest::newRow("tab stays in the word") << "x\ta@b.c"
                                           << "x\ta@b.c" << QStringList{"x\ta@b.c"};
    QTest::newRow("lone @") << "Reason: @ only"
                            << "@" << QStringList{"@"};
    QTest::newRow("no @") << "Mailbox full"
                          << "" << QStringList{};
    QTest::newRow("empty") << ""
                           << "" << QStringList{};
    QTest::newRow("outer spaces trimmed, inner doubled kept") << "  a@b  c@d  "
                                                              << "a@b c@d" << QStringList{"a@b", "c@d"};
}

void FiltersParseTest::candidatesAndItems() {
    QFETCH(QString, text);
    QFETCH(QString, candidates);
    QFETCH(QStringList, items);
    QCOMPARE(intake::candidates(text), candidates);
    QCOMPARE(intake::itemsOfCandidates(candidates), items);
    QCOMPARE(intake::itemsOfMessage(QStringLiteral("daemon@isp"), text), QStringList{"daemon@isp"} + items);
}

void FiltersParseTest::deletionKeys_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("byAddress");
    QTest::newRow("address") << "a@b.c" << true;
    QTest::newRow("lone @") << "@" << false;
    QTest::newRow("domain only") << "@example.com" << false;
    QTest::newRow("local part only") << "joe@" << false;
    QTest::newRow("two @ only") << "@@" << false;
    QTest::newRow("second @ has both sides") << "@x@y" << true;
    QTest::newRow("heading") << "MAIL DELIVERY FAILURE" << false;
    QTest::newRow("address with trailing comma") << "a@b.c," << true;
}

void FiltersParseTest::deletionKeys() {
    QFETCH(QString, key);
    QFETCH(bool, byAddress);
    QCOMPARE(intake::deletesByAddress(key), byAddress);
    const intake::DeletionKeys keys = intake::keysOfLines({QString(), key, QString()});
    QCOMPARE(keys.all, QStringList{key});
    QCOMPARE(keys.addresses, byAddress ? QStringList{key} : QStringList{});
}

void FiltersParseTest::blockAndView() {
    const QString list = intake::deletionListText({QStringLiteral("A"), QStringLiteral("B")});
    QCOMPARE(list, QStringLiteral("\r\nA\r\nB"));
    QCOMPARE(intake::deletionBlock(QStringLiteral("14/12/2026 10:00:30"), list),
             QStringLiteral("14/12/2026 10:00:30\r\n\r\nA\r\nB\r\n\r\n\r\n"));
    QCOMPARE(intake::deletionBlock(QStringLiteral("D"), QString()), QStringLiteral("D\r\n\r\n\r\n\r\n"));
    QCOMPARE(intake::deletionViewText({QString()}), QStringLiteral("\r\n"));
    QCOMPARE(intake::deletionViewText({QStringLiteral("x"), QStringLiteral("y")}),
             QStringLiteral("\r\nx\r\ny"));
}

// What a bounce's text may carry into a deletion item: the block written to
// both log files holds none of it, so the logs read back as text.
void FiltersParseTest::controlsNeverReachTheLog_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("logged");
    QTest::newRow("NUL after the address") << QStringLiteral("gone@x.example") + QChar(0) << "gone@x.example";
    QTest::newRow("NUL inside the address")
        << QStringLiteral("go") + QChar(0) + QStringLiteral("ne@x.example") << "gone@x.example";
    QTest::newRow("run of NULs") << QString(3, QChar(0)) + QStringLiteral("a@b.c") << "a@b.c";
    QTest::newRow("escape and bell") << QStringLiteral("\x1b[31ma@b.c\x07") << "[31ma@b.c";
    QTest::newRow("form feed, vertical tab, DEL") << QStringLiteral("a\f\v@b.c\x7f") << "a@b.c";
    QTest::newRow("C1 control") << QStringLiteral("a@b.c") + QChar(0x85) << "a@b.c";
    QTest::newRow("tab stays") << "MAIL\tFAILURE"
                               << "MAIL\tFAILURE";
    QTest::newRow("letters beyond ASCII stay") << "jörg@münchen.example"
                                               << "jörg@münchen.example";
}

void FiltersParseTest::controlsNeverReachTheLog() {
    QFETCH(QString, item);
    QFETCH(QString, logged);
    const QString list = intake::deletionListText({QStringLiteral("first@x.example"), item});
    QCOMPARE(intake::deletionBlock(QStringLiteral("14/12/2026 10:00:30"), list),
             QStringLiteral("14/12/2026 10:00:30\r\n\r\nfirst@x.example\r\n") + logged +
                 QStringLiteral("\r\n\r\n\r\n"));
    // The replay takes the same keys from a log written before the cleaning.
    const intake::DeletionKeys keys = intake::keysOfLines({QString(), item});
    QCOMPARE(keys.all, QStringList{logged});
}

// A log with stray NULs, and one whose tail a crash left zero-filled: the
// block's keys are the cleaned lines, and the NUL run of the tail is no key
// (as a pattern it would end at the NUL and match every subject).
void FiltersParseTest::keysOfAStrayNulLog() {
    const QString zeros(4096, QChar(0));
    const intake::DeletionKeys keys =
        intake::keysOfLines({platform::formatDateTime(QDateTime(QDate(2026, 12, 14), QTime(10, 0, 30))),
                             QString(), QStringLiteral("a@b.c") + QChar(0), zeros});
    QCOMPARE(keys.all, QStringList{QStringLiteral("a@b.c")});
    QCOMPARE(keys.addresses, QStringList{QStringLiteral("a@b.c")});
}

void FiltersParseTest::viewMarksNuls_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("shown");
    const QString nul(1, QChar(0));
    const QString mark(1, QChar(0x2400));
    QTest::newRow("stray NUL") << QStringList{QStringLiteral("a@b.c") + nul}
                               << QStringLiteral("\r\na@b.c") + mark;
    QTest::newRow("zero-filled tail shows as one mark")
        << QStringList{QStringLiteral("date"), QStringLiteral("a@b.c"), QString(4096, QChar(0))}
        << QStringLiteral("\r\ndate\r\na@b.c\r\n") + mark;
    QTest::newRow("other controls marked")
        << QStringList{QStringLiteral("a\x1b")} << QStringLiteral("\r\na") + QChar(0x241B);
    QTest::newRow("tab stays") << QStringList{QStringLiteral("a\tb")} << QStringLiteral("\r\na\tb");
}

void FiltersParseTest::viewMarksNuls() {
    QFETCH(QStringList, lines);
    QFETCH(QString, shown);
    QCOMPARE(intake::deletionViewText(lines), shown);
}

QTEST_APPLESS_MAIN(FiltersParseTest)
#include "test_filters_parse.moc"
