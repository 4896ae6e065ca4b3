#include "app/Kestrane.h"
#include "app/ResultLine.h"
#include "app/SoftBounceWindow.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/RetrievalCommands.h"
#include "app/pages/PropertiesPage.h"
#include "app/pages/SystemPage.h"
#include "database/Database.h"
#include "database/bouncecounts.h"
#include "intake/bounceactions.h"
#include "intake/bouncecandidates.h"
#include "intake/deletionlog.h"
#include "intake/returnedmail.h"
#include "platform/addresstext.h"
#include "platform/datetimetext.h"
#include "platform/mail/Profile.h"
#include "platform/mail/bounceclass.h"
#include "platform/mail/bouncetext.h"
#include "platform/mail/deliveryreport.h"
#include "platform/mail/messagefields.h"
#include "platform/paths.h"
#include "platform/textfile.h"
#include "support/TestApp.h"
#include "support/mailboxfiles.h"
#include "support/tablerows.h"
#include "support/uiscripts.h"

#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace pelnar;
using mail::BounceClass;
using mail::BounceKind;

namespace {

const QString kOwn = QStringLiteral("news@ourlist.example");
const QString kList = QStringLiteral("announce-users@ourlist.example");

// One message of tests/data/bounces and what it really says.
struct Case {
    QString file;
    BounceKind kind;
    QStringList failed;  // "class:address" of every recipient that failed, in the message's order
    QStringList kept;    // addresses in the message that must stay: other recipients, quoted, our own, role
    QStringList delayed; // recipients of a delay warning
};

QString classText(BounceClass c) {
    return mail::bounceClassName(c);
}

// The corpus. Classes: hard (the address does not exist), soft (full,
// suspended, expired, a fault on the way), refused (our mail was refused; the
// recipient is fine).
const std::vector<Case>& corpus() {
    static const std::vector<Case> cases = {
        {"postfix-user-unknown.eml",
         BounceKind::Report,
         {"hard:bad1@nowhere.example"},
         {"friend@partner.example", "help@ourlist.example", kOwn, kList},
         {}},
        {"postfix-to-and-bcc.eml",
         BounceKind::Report,
         {"hard:gone2@nowhere.example", "hard:hidden3@nowhere.example"},
         {"colleague@nowhere.example", "boss@nowhere.example", "friend@partner.example", kOwn},
         {}},
        {"postfix-delayed.eml", BounceKind::Report, {}, {kOwn}, {"slow4@busy.example"}},
        {"sendmail-report.eml",
         BounceKind::Report,
         {"hard:bad5@olddomain.example"},
         {"friend@partner.example"},
         {}},
        {"sendmail-text.eml",
         BounceKind::Text,
         {"hard:bad6@old.remote.example"},
         {kOwn, "friend@partner.example", "help@ourlist.example", kList},
         {}},
        {"exim-failed.eml",
         BounceKind::Text,
         {"hard:bad7@exim.remote.example"},
         {"friend@partner.example", kList},
         {}},
        {"exim-delay.eml", BounceKind::Delay, {}, {}, {"slow8@exim.remote.example"}},
        {"qmail.eml",
         BounceKind::Text,
         {"hard:bad9@qmail.remote.example", "hard:bad10@gone.example"},
         {"friend@partner.example", kOwn},
         {}},
        {"courier.eml",
         BounceKind::Report,
         {"hard:bad11@courier.remote.example"},
         {"friend@partner.example"},
         {}},
        {"exchange-o365.eml",
         BounceKind::Report,
         {"hard:bad12@contoso.example"},
         {"neighbour@contoso.example", "friend@partner.example"},
         {}},
        {"exchange-french-mixed.eml",
         BounceKind::Report,
         {"hard:bad13@fabrikam.example"},
         {"postmaster@fabrikam.example", "friend@partner.example"},
         {}},
        {"gmail-report.eml",
         BounceKind::Report,
         {"hard:bad14@gmail.example", "hard:alias14@gmail.example"},
         {"friend@partner.example"},
         {}},
        {"gmail-delay.eml", BounceKind::Report, {}, {}, {"slow15@busy.example"}},
        {"yahoo.eml",
         BounceKind::Text,
         {"hard:bad16@yahoo.example"},
         {"MAILER-DAEMON@yahoo.example", kList},
         {}},
        {"domino.eml",
         BounceKind::Text,
         {"hard:bad17@notes.remote.example"},
         {"Postmaster@notes.remote.example"},
         {}},
        {"groupwise.eml", BounceKind::Text, {"hard:bad18@gw.remote.example"}, {"friend@partner.example"}, {}},
        {"mdaemon.eml",
         BounceKind::Text,
         {"hard:bad19@md.remote.example", "hard:bad20@md.remote.example"},
         {"helpdesk@md.remote.example", "MDaemon@md.remote.example"},
         {}},
        {"aol-style.eml",
         BounceKind::Text,
         {"soft:bad21@aol.example", "hard:bad22@aol.example"},
         {"Postmaster@aol.example", "friend@partner.example"},
         {}},
        {"vacation.eml", BounceKind::Notice, {}, {"pat@partner.example", "desk@partner.example"}, {}},
        {"ordinary-delivered.eml",
         BounceKind::None,
         {},
         {"noreply@parcels.example", "care@parcels.example", "client@partner.example"},
         {}},
        {"ordinary-reply.eml", BounceKind::None, {}, {"kim@reader.example", "lee@reader.example", kOwn}, {}},
        {"report-headers-only.eml",
         BounceKind::Report,
         {"hard:bad23@relay2.remote.example"},
         {"ok24@relay2.remote.example"},
         {}},
        {"soft-mailbox-full.eml", BounceKind::Report, {"soft:full25@remote.example"}, {}, {}},
        {"soft-suspended.eml", BounceKind::Report, {"soft:sleepy26@gmail.example"}, {}, {}},
        {"soft-expired.eml", BounceKind::Report, {"soft:late27@far.example"}, {}, {}},
        {"soft-remote-fault.eml", BounceKind::Report, {"soft:fault28@remote.example"}, {}, {}},
        {"soft-over-quota-text.eml", BounceKind::Text, {"soft:quota29@qmail.remote.example"}, {}, {}},
        {"refused-spam.eml", BounceKind::Report, {"refused:fine30@gmail.example"}, {}, {}},
        {"refused-dmarc.eml", BounceKind::Report, {"refused:fine31@outlook.example"}, {}, {}},
        {"refused-blocklist-text.eml", BounceKind::Text, {"refused:fine32@listed.example"}, {}, {}},
        {"arf-feedback.eml", BounceKind::Notice, {}, {"reader33@mailbox.example"}, {}},
        {"delivery-confirmation.eml", BounceKind::Report, {}, {"happy34@relay3.remote.example"}, {}},
        {"exchange-delivered-text.eml", BounceKind::Notice, {}, {"happy35@contoso.example"}, {}},
        {"auto-reply-de.eml",
         BounceKind::Notice,
         {},
         {"sam@partner.example", "vertretung@partner.example"},
         {}},
    };
    return cases;
}

QByteArray rawOf(const QString& file) {
    QFile f(QStringLiteral(PELNAR_TEST_DATA "/bounces/") + file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("fixture %s", qPrintable(file));
    return f.readAll();
}

// The row the retrieval stores for a message.
intake::ReturnedRow storedRow(const QString& file) {
    const mail::MessageFields f = mail::readMessageFields(rawOf(file), std::nullopt);
    return {0, f.originatorAddress, f.subject, f.dateReceived, f.noteText.trimmed(), f.bounce};
}

QString addressOf(const QString& failed) {
    return failed.mid(failed.indexOf(u':') + 1);
}

intake::NeverRemoved never() {
    return intake::NeverRemoved({kOwn, kList});
}

// What a deletion list removes from a set of addresses, with the replay's exact
// keys (contains = false) or with the contains-match keys of the past.
QSet<QString> removedBy(const QStringList& items, const QStringList& addresses, bool contains) {
    QSet<QString> out;
    for (const QString& item : items) {
        if (!intake::deletesByAddress(item))
            continue;
        for (const QString& a : addresses)
            if (contains ? a.contains(item, Qt::CaseInsensitive)
                         : platform::addressKey(a) == platform::addressKey(item))
                out.insert(platform::addressKey(a));
    }
    return out;
}

} // namespace

class BouncesTest : public QObject {
    Q_OBJECT
  private slots:
    void corpus_data();
    void corpus();
    void storedBeforeReadsTheText_data();
    void storedBeforeReadsTheText();
    void figures();
    void classify_data();
    void classify();
    void deliveryStatus_data();
    void deliveryStatus();
    void addresses_data();
    void addresses();
    void beforeOriginal_data();
    void beforeOriginal();
    void ordinaryAtAGlance_data();
    void ordinaryAtAGlance();
    void phrasesFoundAnywhere();
    void neverRemoved_data();
    void neverRemoved();
    void fieldRoundTrip();
    void olderDatabaseGainsTheField();
    void getEmailsRemovesTheFailed();
    void softBounces_data();
    void softBounces();
    void filterButtonActsByClass();
};

void BouncesTest::corpus_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < ::corpus().size(); ++i)
        QTest::newRow(qPrintable(::corpus()[i].file)) << int(i);
}

// Each message as the retrieval stores it, read by the filter: exactly the
// failed recipients, each with its class; the other addresses in it stay.
void BouncesTest::corpus() {
    QFETCH(int, index);
    const Case& c = ::corpus()[size_t(index)];
    const QString raw = QString::fromUtf8(rawOf(c.file));
    const intake::ReturnedRow row = storedRow(c.file);
    const mail::BounceReading reading = intake::readingOf(row);
    QCOMPARE(int(reading.kind), int(c.kind));

    QStringList failed;
    for (const mail::BouncedRecipient& r : intake::failedRecipients(row, never()))
        failed << classText(r.cls) + u':' + r.address;
    QCOMPARE(failed, c.failed);
    // The table names only addresses the message holds, so that "kept" means something.
    for (const QString& a : c.kept + c.delayed)
        QVERIFY2(raw.contains(a, Qt::CaseInsensitive), qPrintable(a));
    for (const QString& f : c.failed)
        QVERIFY2(raw.contains(addressOf(f), Qt::CaseInsensitive), qPrintable(f));
}

void BouncesTest::storedBeforeReadsTheText_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("failed");
    QTest::newRow("text bounce") << "qmail.eml"
                                 << QStringList{"bad9@qmail.remote.example", "bad10@gone.example"};
    QTest::newRow("report: its notice names the address")
        << "postfix-user-unknown.eml" << QStringList{"bad1@nowhere.example"};
    QTest::newRow("delay warning") << "exim-delay.eml" << QStringList{};
    QTest::newRow("auto-reply") << "vacation.eml" << QStringList{};
}

// A row stored before the mail layer read returned mail has only its text:
// the filter reads that text up to the original.
void BouncesTest::storedBeforeReadsTheText() {
    QFETCH(QString, file);
    QFETCH(QStringList, failed);
    intake::ReturnedRow row = storedRow(file);
    row.bounce.clear();
    QStringList found;
    for (const mail::BouncedRecipient& r : intake::failedRecipients(row, never()))
        found << r.address;
    QCOMPARE(found, failed);
}

// The figures of the plain scan and of precise reading over the corpus, for
// the notes; the per-message table above is the check.
void BouncesTest::figures() {
    struct Tally {
        int hard = 0, failed = 0, innocent = 0, delayed = 0, soft = 0, refused = 0;
    };
    Tally all, plainExact, plainContains, precise, byClass;
    for (const Case& c : ::corpus()) {
        const intake::ReturnedRow row = storedRow(c.file);
        QStringList hard, failed, soft, refused;
        for (const QString& f : c.failed) {
            failed << addressOf(f);
            if (f.startsWith(QStringLiteral("hard:")))
                hard << addressOf(f);
            else if (f.startsWith(QStringLiteral("soft:")))
                soft << addressOf(f);
            else
                refused << addressOf(f);
        }
        const QStringList everyone = failed + c.kept + c.delayed;
        all.hard += int(hard.size());
        all.failed += int(failed.size());
        all.innocent += int(c.kept.size());
        all.delayed += int(c.delayed.size());
        all.soft += int(soft.size());
        all.refused += int(refused.size());
        const QStringList plainItems = intake::itemsOfMessage(row.sender, row.text);
        QStringList preciseItems, hardItems;
        for (const auto& r : intake::failedRecipients(row, never())) {
            preciseItems << r.address;
            if (r.cls == BounceClass::Hard)
                hardItems << r.address;
        }
        auto tally = [&](Tally& t, const QSet<QString>& removed) {
            for (const QString& a : hard)
                t.hard += removed.contains(platform::addressKey(a));
            for (const QString& a : failed)
                t.failed += removed.contains(platform::addressKey(a));
            for (const QString& a : c.kept)
                t.innocent += removed.contains(platform::addressKey(a));
            for (const QString& a : c.delayed)
                t.delayed += removed.contains(platform::addressKey(a));
            for (const QString& a : soft)
                t.soft += removed.contains(platform::addressKey(a));
            for (const QString& a : refused)
                t.refused += removed.contains(platform::addressKey(a));
        };
        tally(plainContains, removedBy(plainItems, everyone, true));
        tally(plainExact, removedBy(plainItems, everyone, false));
        tally(precise, removedBy(preciseItems, everyone, false));
        tally(byClass, removedBy(hardItems, everyone, false));
    }
    auto line = [&](const char* what, const Tally& t) {
        qInfo("%s: hard bounced removed %d/%d, failed removed %d/%d, innocent removed %d/%d, delayed removed "
              "%d/%d",
              what, t.hard, all.hard, t.failed, all.failed, t.innocent, all.innocent, t.delayed, all.delayed);
    };
    line("plain scan, contains keys", plainContains);
    line("plain scan, exact keys", plainExact);
    line("precise reading", precise);
    line("precise reading by class, first bounce", byClass);
    qInfo("soft bounced removed on one bounce: plain %d/%d, precise by class %d/%d; refused removed: plain "
          "%d/%d, "
          "by class %d/%d",
          plainExact.soft, all.soft, byClass.soft, all.soft, plainExact.refused, all.refused, byClass.refused,
          all.refused);
    QCOMPARE(precise.innocent, 0);
    QCOMPARE(precise.delayed, 0);
    QCOMPARE(byClass.soft + byClass.refused + byClass.innocent, 0);
}

void BouncesTest::classify_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QString>("expected");
    QTest::newRow("5.1.1 user unknown") << "5.1.1"
                                        << "550 5.1.1 <a@b>: User unknown"
                                        << "hard";
    QTest::newRow("5.1.2 bad domain") << "5.1.2"
                                      << "Host unknown"
                                      << "hard";
    QTest::newRow("5.1.3 bad syntax") << "5.1.3"
                                      << ""
                                      << "hard";
    QTest::newRow("5.1.6 moved") << "5.1.6"
                                 << "mailbox has moved"
                                 << "hard";
    QTest::newRow("5.1.10 null MX") << "5.1.10"
                                    << "Recipient not found by SMTP address lookup"
                                    << "hard";
    QTest::newRow("5.1.8 is the sender's domain") << "5.1.8"
                                                  << "Access denied, bad outbound sender"
                                                  << "refused";
    QTest::newRow("5.0.0 with no such user") << "5.0.0"
                                             << "550 No such user here"
                                             << "hard";
    QTest::newRow("no code, mailbox not found") << ""
                                                << "reason: 550 MAILBOX NOT FOUND"
                                                << "hard";
    QTest::newRow("no code, host not found") << ""
                                             << "Sorry, I couldn't find any host named x.example"
                                             << "hard";
    QTest::newRow("5.4.4 no route") << "5.4.4"
                                    << "Unrouteable address"
                                    << "hard";
    QTest::newRow("5.4.1 recipient rejected") << "5.4.1"
                                              << "Recipient address rejected: Access denied"
                                              << "hard";
    QTest::newRow("5.2.2 mailbox full") << "5.2.2"
                                        << "Mailbox full"
                                        << "soft";
    QTest::newRow("5.2.1 suspended") << "5.2.1"
                                     << "The email account that you tried to reach is inactive"
                                     << "soft";
    QTest::newRow("5.2.3 message too large") << "5.2.3"
                                             << "Message size exceeds fixed maximum"
                                             << "refused";
    QTest::newRow("4.2.2 over quota") << "4.2.2"
                                      << "over quota"
                                      << "soft";
    QTest::newRow("4.4.7 expired") << "4.4.7"
                                   << "delivery time expired"
                                   << "soft";
    QTest::newRow("5.3.0 remote fault") << "5.3.0"
                                        << "Local error in processing"
                                        << "soft";
    QTest::newRow("4.7.0 greylisted") << "4.7.0"
                                      << "Greylisted, please try again"
                                      << "soft";
    QTest::newRow("4.7.1 rate limited") << "4.7.1"
                                        << "rate limit exceeded for sender"
                                        << "refused";
    QTest::newRow("5.7.1 spam") << "5.7.1"
                                << "likely unsolicited mail"
                                << "refused";
    QTest::newRow("5.7.26 DMARC") << "5.7.26"
                                  << "Unauthenticated email from x is not accepted due to DMARC policy"
                                  << "refused";
    QTest::newRow("5.7.1 relaying denied") << "5.7.1"
                                           << "Relaying denied"
                                           << "refused";
    QTest::newRow("5.7.1 but the mailbox is gone") << "5.7.1"
                                                   << "Recipient does not exist here"
                                                   << "hard";
    QTest::newRow("blocklist wins over mailbox unavailable")
        << "5.0.0"
        << "554 Mailbox unavailable; client host [192.0.2.1] blocked using zen.spamhaus.example"
        << "refused";
    QTest::newRow("sender address rejected") << "5.0.0"
                                             << "Sender address rejected: Domain not found"
                                             << "refused";
    QTest::newRow("5.6.0 content") << "5.6.0"
                                   << "message content rejected"
                                   << "refused";
    QTest::newRow("unknown stays soft") << "5.0.0"
                                        << "550 Requested action not taken"
                                        << "soft";
    QTest::newRow("no code, no words") << ""
                                       << ""
                                       << "soft";
    QTest::newRow("2.0.0 delivered") << "2.0.0"
                                     << "250 OK"
                                     << "none";
}

void BouncesTest::classify() {
    QFETCH(QString, status);
    QFETCH(QString, words);
    QFETCH(QString, expected);
    QCOMPARE(classText(mail::classifyBounce(status, words)), expected);
}

void BouncesTest::deliveryStatus_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QStringList>("recipients"); // "class:address:status"
    QTest::newRow("folded diagnostic")
        << "Reporting-MTA: dns; a\n\nFinal-Recipient: rfc822; x@y.example\nAction: failed\nStatus: 5.0.0\n"
           "Diagnostic-Code: smtp; 550 sorry,\n  no such user\n"
        << QStringList{"hard:x@y.example:5.0.0"};
    QTest::newRow("no blank line between recipients")
        << "Final-Recipient: rfc822;a@y.example\nAction: failed\nStatus: 5.1.1\n"
           "Final-Recipient: rfc822;b@y.example\nAction: delayed\nStatus: 4.4.1\n"
        << QStringList{"hard:a@y.example:5.1.1", "none:b@y.example:4.4.1"};
    QTest::newRow("no Action, permanent status") << "Final-Recipient: RFC822; <c@y.example>\nStatus: 5.1.1\n"
                                                 << QStringList{"hard:c@y.example:5.1.1"};
    QTest::newRow("original recipient the same address")
        << "Original-Recipient: rfc822;D@Y.example\nFinal-Recipient: rfc822;d@y.example\nAction: failed\n"
           "Status: 5.2.2\n"
        << QStringList{"soft:d@y.example:5.2.2"};
    QTest::newRow("delivered, relayed, expanded")
        << "Final-Recipient: rfc822;e@y.example\nAction: delivered\nStatus: 2.0.0\n\n"
           "Final-Recipient: rfc822;f@y.example\nAction: relayed\nStatus: 2.0.0\n\n"
           "Final-Recipient: rfc822;g@y.example\nAction: expanded\nStatus: 2.0.0\n"
        << QStringList{"none:e@y.example:2.0.0", "none:f@y.example:2.0.0", "none:g@y.example:2.0.0"};
    QTest::newRow("status with a comment") << "Final-Recipient: rfc822;h@y.example\nAction: failed\n"
                                              "Status: 5.7.1 (delivery not authorized)\n"
                                           << QStringList{"refused:h@y.example:5.7.1"};
    QTest::newRow("a recipient without an address")
        << "Final-Recipient: rfc822;\nAction: failed\nStatus: 5.1.1\n"
        << QStringList{};
}

void BouncesTest::deliveryStatus() {
    QFETCH(QString, body);
    QFETCH(QStringList, recipients);
    QStringList got;
    for (const mail::BouncedRecipient& r : mail::readDeliveryStatus(body))
        got << classText(r.cls) + u':' + r.address + u':' + r.status;
    QCOMPARE(got, recipients);
}

void BouncesTest::addresses_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::newRow("brackets and punctuation") << "<a@x.example>, \"b@x.example\"; (c@x.example)."
                                              << QStringList{"a@x.example", "b@x.example", "c@x.example"};
    QTest::newRow("glued to a tab or SMTP=")
        << "To:\td@x.example RCPT To:<SMTP=e@x.example>" << QStringList{"d@x.example", "e@x.example"};
    QTest::newRow("mailto and rfc822")
        << "<mailto:f@x.example> rfc822;g@x.example" << QStringList{"f@x.example", "g@x.example"};
    QTest::newRow("once each, any case") << "h@x.example H@X.EXAMPLE" << QStringList{"h@x.example"};
    QTest::newRow("no domain, lone @, an IP literal") << "i@localhost @ j@[192.0.2.1]" << QStringList{};
    QTest::newRow("letters beyond ASCII")
        << "j\u00F6rg@m\u00FCnchen.example" << QStringList{"j\u00F6rg@m\u00FCnchen.example"};
}

void BouncesTest::addresses() {
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QCOMPARE(mail::addressesIn(text), addresses);
}

void BouncesTest::beforeOriginal_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("before");
    QTest::newRow("separator line") << "a\n----- Original message -----\nTo: x@y"
                                    << "a";
    QTest::newRow("copy of the message")
        << "a\n------ This is a copy of the message, including all the headers. ------\nb"
        << "a";
    QTest::newRow("below this line") << "a\n--- Below this line is a copy of the message.\nb"
                                     << "a";
    QTest::newRow("original message headers") << "a\nOriginal message headers:\nReceived: x"
                                              << "a";
    QTest::newRow("received block") << "a\nReceived: from x by y\nb"
                                    << "a";
    QTest::newRow("header block at the margin") << "a\nFrom: x@y\nTo: z@y\n\nbody"
                                                << "a";
    QTest::newRow("indented headers stay")
        << "Your message\n  Subject: hi\n  Sent: today\nwas not delivered to:\n  b@y"
        << "Your message\n  Subject: hi\n  Sent: today\nwas not delivered to:\n  b@y";
    QTest::newRow("arrival sentence dropped, text goes on")
        << "The original message was received at Mon from me@here\n<b@y.example>\nUser unknown"
        << "\n<b@y.example>\nUser unknown";
    QTest::newRow("possibly truncated") << "a\nPossibly truncated original message follows:\nb"
                                        << "a";
}

void BouncesTest::beforeOriginal() {
    QFETCH(QString, text);
    QFETCH(QString, before);
    QCOMPARE(mail::beforeOriginal(text), before);
}

void BouncesTest::ordinaryAtAGlance_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ordinary");
    // Mail that says nothing of the kind, also where a line holds a word of the phrases.
    QTest::newRow("business text") << "weekly report #12"
                                   << "project delivery update invoice\r\nreply question summary\r\n"
                                   << true;
    QTest::newRow("delivered, not to anyone") << "parcel"
                                              << "Thanks, the parcel was delivered on Monday.\r\n"
                                              << true;
    QTest::newRow("will be, not retried") << "plan"
                                          << "The project will be late.\r\nPrice list 2.50\r\n"
                                          << true;
    QTest::newRow("phrase broken over two lines") << "hello"
                                                  << "there is no such\r\nuser here" << true;
    QTest::newRow("empty") << ""
                           << "" << true;
    // A phrase anywhere (subject or text, any letter case) sends the message to the full reading.
    QTest::newRow("user unknown") << "hello"
                                  << "first line\r\n<a@b.example>: User Unknown\r\n"
                                  << false;
    QTest::newRow("long s folds to s")
        << "hello" << QString::fromUtf8("<a@b.example>: u\u017Fer unknown") << false;
    QTest::newRow("kelvin sign folds to k")
        << "hello" << QString::fromUtf8("mailbox unavailable, \u212Aeep trying") << false;
    QTest::newRow("status code") << "hello"
                                 << "a@b.example 5.1.1 bad" << false;
    QTest::newRow("reply code") << "hello"
                                << "550-5.7.1 blocked" << false;
    QTest::newRow("subject only") << "Undeliverable: hello"
                                  << "text" << false;
    QTest::newRow("delay in the text") << "hello"
                                       << "Your message has been delayed 4 hours" << false;
    QTest::newRow("will retry") << "hello"
                                << "The server WILL RETRY for 5 days" << false;
    QTest::newRow("could not deliver") << "hello"
                                       << "We could not deliver it" << false;
    QTest::newRow("couldn't deliver") << "hello"
                                      << "We couldn't deliver it" << false;
    QTest::newRow("cannot deliver") << "hello"
                                    << "We cannot deliver it" << false;
    QTest::newRow("was not delivered") << "hello"
                                       << "it wasn't delivered" << false;
    QTest::newRow("out of office") << "hello"
                                   << "I am out of the office" << false;
    QTest::newRow("on vacation") << "hello"
                                 << "I am ON VACATION" << false;
    QTest::newRow("delivered to") << "hello"
                                  << "It was successfully delivered to a@b.example" << false;
    QTest::newRow("feedback report") << "hello"
                                     << "Feedback-Type: abuse" << false;
    QTest::newRow("last line without end") << "hello"
                                           << "a\r\nb\r\nmessage rejected" << false;
    QTest::newRow("notice subject") << "Automatic reply: hello"
                                    << "text" << false;
}

// saysNothing is what lets the fetch skip reading the words of ordinary mail:
// whenever it says a message is ordinary, the full reading must agree.
void BouncesTest::ordinaryAtAGlance() {
    QFETCH(QString, subject);
    QFETCH(QString, text);
    QFETCH(bool, ordinary);
    const bool glance = mail::saysNothing(subject, text);
    if (glance)
        QCOMPARE(mail::readBounceText(subject, text), mail::BounceReading{});
    else
        QVERIFY(mail::readBounceText(subject, text) != mail::BounceReading{} || ordinary);
    QCOMPARE(glance, ordinary);
}

// The glance looks at a few places of the text only: every phrase of a
// returned message is still found wherever it stands on its line and in
// whatever letter case.
void BouncesTest::phrasesFoundAnywhere() {
    const QStringList phrases = {"user unknown",
                                 "delivery has failed",
                                 "failed to deliver",
                                 "failure notice",
                                 "will retry",
                                 "will be retried",
                                 "will keep trying",
                                 "will try again",
                                 "will continue to try",
                                 "still trying",
                                 "is still being tried",
                                 "still undelivered",
                                 "warning only",
                                 "warning: message still undelivered",
                                 "warning: cannot send message",
                                 "has been delayed",
                                 "(delay)",
                                 "delayed 4 hours",
                                 "not yet been delivered",
                                 "delivery attempts will continue",
                                 "no action is required",
                                 "do not need to resend",
                                 "retry until monday",
                                 "retry for 5 days",
                                 "temporarily deferred",
                                 "trying to deliver for",
                                 "queued for later delivery",
                                 "undeliverable",
                                 "could not be delivered",
                                 "wasn't delivered",
                                 "not been delivered",
                                 "delivery failure",
                                 "returned to sender",
                                 "mail delivery system",
                                 "permanent error",
                                 "fatal error",
                                 "non-delivery",
                                 "nondeliverable",
                                 "unable to deliver",
                                 "cannot deliver",
                                 "couldn't deliver",
                                 "have failed",
                                 "message was refused",
                                 "rejected",
                                 "bounced",
                                 "mail system error",
                                 "following addresses had",
                                 "does not exist",
                                 "no such user",
                                 "mailbox is full",
                                 "over quota",
                                 "5.1.1",
                                 "550 ",
                                 "552-",
                                 "out of the office",
                                 "on vacation",
                                 "on leave",
                                 "on holiday",
                                 "away until",
                                 "away from",
                                 "automatic reply",
                                 "automated response",
                                 "auto-reply",
                                 "autoreply",
                                 "was delivered to",
                                 "successfully delivered",
                                 "delivery to these recipients or groups is complete",
                                 "this is a delivery confirmation",
                                 "feedback-type:",
                                 "read receipt"};
    const QString filler = QStringLiteral("xq zv yw qx vz wy qz xv zq yx vq wz");
    for (const QString& phrase : phrases)
        for (int offset = 0; offset <= 13; ++offset)
            for (bool upper : {false, true}) {
                QString cased = phrase;
                for (qsizetype i = 0; i < cased.size(); ++i)
                    if (upper == (i % 2 == 0))
                        cased[i] = cased[i].toUpper();
                const QString text = QStringLiteral("hello\r\n") + filler.left(offset) + cased +
                                     (offset % 3 == 0 ? QString() : QStringLiteral(" end\r\nmore"));
                QVERIFY2(mail::readBounceText(QStringLiteral("hi"), text) != mail::BounceReading{},
                         qPrintable(text));
                QVERIFY2(!mail::saysNothing(QStringLiteral("hi"), text), qPrintable(text));
            }
}

void BouncesTest::neverRemoved_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("never");
    QTest::newRow("our own From, any case") << "NEWS@ourlist.example" << true;
    QTest::newRow("our list address") << "<announce-users@ourlist.example>" << true;
    QTest::newRow("the bounce's sender") << "mailer@relay.example" << true;
    QTest::newRow("postmaster") << "postmaster@any.example" << true;
    QTest::newRow("mailer-daemon") << "MAILER-DAEMON@any.example" << true;
    QTest::newRow("abuse") << "abuse@any.example" << true;
    QTest::newRow("a list member") << "member@any.example" << false;
    QTest::newRow("a longer local part") << "xpostmaster@any.example" << false;
}

void BouncesTest::neverRemoved() {
    QFETCH(QString, address);
    QFETCH(bool, never);
    const intake::NeverRemoved n(intake::addressList(kOwn + QStringLiteral(" ,") + kList));
    QCOMPARE(n.contains(address, QStringLiteral("Mailer@Relay.example")), never);
}

void BouncesTest::fieldRoundTrip() {
    mail::BounceReading r{BounceKind::Report,
                          {{"a@x.example", BounceClass::Hard, "5.1.1", "user\tunknown\r\n"},
                           {"b@x.example", BounceClass::NotAFailure, "4.4.1", ""}}};
    const auto back = mail::decodeBounce(mail::encodeBounce(r));
    QVERIFY(back);
    QCOMPARE(int(back->kind), int(BounceKind::Report));
    QCOMPARE(back->recipients.size(), size_t(2));
    QCOMPARE(back->recipients[0].reason, QStringLiteral("user unknown  "));
    QCOMPARE(back->recipients[1].cls, BounceClass::NotAFailure);
    QVERIFY(!mail::decodeBounce(QString()));
    QCOMPARE(int(mail::decodeBounce(QStringLiteral("-"))->kind), int(BounceKind::None));
}

// A database made before the field existed gains it when opened; its rows keep
// their values and read as "not read yet".
void BouncesTest::olderDatabaseGainsTheField() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("old.db"));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE system (email TEXT, name TEXT, subject TEXT, date TEXT, text TEXT)")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE master (email TEXT COLLATE NOCASE, name TEXT)")));
        QVERIFY(q.exec(
            QStringLiteral("INSERT INTO system VALUES ('m@x.example', 'M', 'failure notice', '', 'old')")));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
    auto db = Database::open(path);
    QVERIFY(db);
    QSqlQuery q((*db)->connection());
    QVERIFY(q.exec(QStringLiteral("SELECT email, text, bounce FROM system")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("m@x.example"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("old"));
    QVERIFY(q.value(2).isNull());
}

// The whole road: "Get Emails" from a Maildir holding the corpus, with the
// three headings and every delivery report counting: every hard-bounced
// recipient leaves the list on its first bounce and is in the log; soft bounces
// and refusals are counted, and nobody else leaves.
void BouncesTest::getEmailsRemovesTheFailed() {
    test::TestApp app;
    QStringList failed, stays;
    QList<test::TestMessage> messages;
    QDateTime when(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC);
    for (const Case& c : ::corpus()) {
        for (const QString& f : c.failed)
            (f.startsWith(QStringLiteral("hard:")) ? failed : stays) << addressOf(f);
        for (const QString& a : c.kept + c.delayed)
            if (!intake::isRoleAddress(a) && a != kOwn && a != kList)
                stays << a;
        messages.push_back({c.file, rawOf(c.file), when});
        when = when.addSecs(60);
    }
    platform::defaultFolder();
    {
        auto db = Database::open(app.home.databasePath());
        QVERIFY(db);
        QSqlQuery m((*db)->connection());
        m.prepare(QStringLiteral("INSERT OR IGNORE INTO master(email, name) VALUES (?, '')"));
        for (const QString& a : failed + stays) {
            m.addBindValue(a);
            QVERIFY(m.exec());
        }
    }
    const QString folder = app.home.file(QStringLiteral("Maildir"));
    QVERIFY(test::writeMaildir(folder, messages));
    mail::Profile p;
    p.name = QStringLiteral("Local");
    p.incoming = QStringLiteral("maildir:") + folder;
    p.from = kOwn;
    QVERIFY(mail::Profiles(app.home.configFolder()).save(p));
    QVERIFY(app.settings.write(keys::Profile, QStringLiteral("Local")));
    QVERIFY(app.settings.write(keys::Filter, QStringLiteral("deliver")));
    QVERIFY(app.settings.write(keys::Filter1, QStringLiteral("fail")));
    QVERIFY(app.settings.write(keys::Filter2, QStringLiteral("returned")));
    QVERIFY(app.settings.write(keys::GetIsp, QStringLiteral("yes")));
    QVERIFY(app.settings.write(keys::EveryReport, QStringLiteral("yes")));
    QVERIFY(app.settings.write(keys::ListAddresses, kList));
    Kestrane& w = app.window();
    namespace rt = retrievaltexts;
    test::expectFilterQuestions(app.ui);
    test::expectRetrievalStart(app.ui);
    w.systemPage()->Command2->click();
    VERIFY_UI_DONE(app.ui);

    auto db = Database::open(app.home.databasePath());
    QVERIFY(db);
    QSqlQuery q((*db)->connection());
    QStringList master;
    q.exec(QStringLiteral("SELECT email FROM master"));
    while (q.next())
        master << q.value(0).toString().toLower();
    const QString log = platform::readText(app.settings.read(keys::LogFile)).value_or(QString());
    for (const QString& a : failed) {
        QVERIFY2(!master.contains(a.toLower()), qPrintable(a));
        QVERIFY2(log.contains(a, Qt::CaseInsensitive), qPrintable(a));
    }
    for (const QString& a : stays)
        QVERIFY2(master.contains(a.toLower()), qPrintable(a));
    QCOMPARE(w.resultLine()->text(),
             QStringLiteral(
                 "34 new messages; 17 addresses added, 20 removed, 0 skipped as removed before. "
                 "Returned mail: 20 removed as hard bounces, 0 removed after soft bounces, 6 soft bounces "
                 "counted, 3 refused because of the sender."));
}

void BouncesTest::softBounces_data() {
    QTest::addColumn<QStringList>(
        "events"); // "soft DAY", "refused DAY", "hard DAY", "mail DAY", "again DAY" (day of December)
    QTest::addColumn<QStringList>("removedOn"); // the events that remove the address, "reason"
    QTest::addColumn<qint64>("countedAtEnd");
    QTest::newRow("three soft within 30 days")
        << QStringList{"soft 1", "soft 5", "soft 9"} << QStringList{"", "", "3 soft bounces in 30 days"}
        << qint64(0);
    QTest::newRow("two soft are only counted")
        << QStringList{"soft 1", "soft 5"} << QStringList{"", ""} << qint64(2);
    QTest::newRow("the same message read again counts once")
        << QStringList{"soft 1", "again 1", "soft 2"} << QStringList{"", "", ""} << qint64(2);
    QTest::newRow("a bounce older than the window does not count")
        << QStringList{"soft -40", "soft 1", "soft 5"} << QStringList{"", "", ""} << qint64(3);
    QTest::newRow("the address writes to us: the count starts again")
        << QStringList{"soft 1", "soft 2", "mail 3", "soft 4", "soft 5"} << QStringList{"", "", "", "", ""}
        << qint64(2);
    QTest::newRow("refusals never remove") << QStringList{"refused 1", "refused 2", "refused 3", "refused 4"}
                                           << QStringList{"", "", "", ""} << qint64(0);
    QTest::newRow("a hard bounce removes at once")
        << QStringList{"soft 1", "hard 2"} << QStringList{"", "hard bounce, 5.2.2 full"} << qint64(0);
}

// The soft-bounce rule over a sequence of returned messages for one address
// (3 in 30 days, the defaults), on a real database.
void BouncesTest::softBounces() {
    QFETCH(QStringList, events);
    QFETCH(QStringList, removedOn);
    QFETCH(qint64, countedAtEnd);
    QTemporaryDir dir;
    auto db = Database::open(dir.filePath(QStringLiteral("s.db")));
    QVERIFY(db);
    const QString address = QStringLiteral("member@remote.example");
    const QDateTime now(QDate(2026, 12, 20), QTime(12, 0));
    auto day = [](int d) { return QDateTime(QDate(2026, 12, 1).addDays(d - 1), QTime(9, 0)); };
    const intake::NeverRemoved never({kOwn});
    QString lastSource;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const QString kind = events[i].section(u' ', 0, 0);
        const QDateTime when = day(events[i].section(u' ', 1).toInt());
        const QString date = platform::formatDateTime(when);
        if (kind == u"mail") {
            test::execSql(**db,
                          QStringLiteral("INSERT INTO system (email, subject, date, text, bounce) VALUES (?, "
                                         "'Hi', ?, 'Hello', '-')"),
                          {address, date});
            continue;
        }
        const BounceClass cls = kind == u"hard"      ? BounceClass::Hard
                                : kind == u"refused" ? BounceClass::SenderRefused
                                                     : BounceClass::Soft;
        intake::ReturnedRow row{
            0,
            QStringLiteral("mailer-daemon@remote.example"),
            QStringLiteral("failure notice"),
            date,
            QString(),
            mail::encodeBounce(
                {BounceKind::Report, {{address, cls, QStringLiteral("5.2.2"), QStringLiteral("full")}}})};
        if (kind == u"again")
            row.date = lastSource;
        lastSource = row.date;
        auto outcome = intake::actOnReturnedMail(**db, {row}, never, {}, now);
        QVERIFY(outcome);
        const QString reason = outcome->removals.empty() ? QString()
                               : outcome->removals.front().reason.isEmpty()
                                   ? outcome->removals.front().detail
                                   : outcome->removals.front().reason;
        QCOMPARE(reason, removedOn[i]);
    }
    auto counts = bouncecounts::summary(**db);
    QVERIFY(counts);
    qint64 soft = 0;
    for (const auto& s : *counts)
        soft += s.soft;
    QCOMPARE(soft, countedAtEnd);
}

// The Filter button with the rule set in its boxes: the second soft bounce
// within the window removes the address, a refusal keeps its address; the
// status line tells the counts and the soft-bounce window lists what is counted.
void BouncesTest::filterButtonActsByClass() {
    test::TestApp app;
    platform::defaultFolder();
    {
        auto db = Database::open(app.home.databasePath());
        QVERIFY(db);
        test::insertRows(
            **db, schema::Master, test::kMasterFields,
            test::rowsOf({QStringLiteral("soft@remote.example"), QStringLiteral("refused@remote.example"),
                          QStringLiteral("keep@remote.example")},
                         {QStringLiteral("")}));
        auto bounce = [](const QString& address, BounceClass cls, int day) -> test::Values {
            return {QStringLiteral("mailer-daemon@remote.example"),
                    QStringLiteral(""),
                    QStringLiteral("failure notice"),
                    platform::formatDateTime(QDateTime(QDate(2026, 12, day), QTime(8, 0))),
                    QStringLiteral(""),
                    mail::encodeBounce({BounceKind::Report,
                                        {{address, cls, QStringLiteral("4.2.2"), QStringLiteral("full")}}})};
        };
        test::insertRows(**db, schema::System, test::kSystemFields + QStringList{QStringLiteral("bounce")},
                         {bounce(QStringLiteral("soft@remote.example"), BounceClass::Soft, 10),
                          bounce(QStringLiteral("refused@remote.example"), BounceClass::SenderRefused, 11),
                          bounce(QStringLiteral("soft@remote.example"), BounceClass::Soft, 12)});
    }
    QVERIFY(app.settings.write(keys::Filter, QStringLiteral("failure notice")));
    Kestrane& w = app.window();
    PropertiesPage* p = w.properties();
    QCOMPARE(p->spnSoftBounces->value(), 3);
    QCOMPARE(p->spnSoftBounceDays->value(), 30);
    p->spnSoftBounces->setValue(2);
    QCOMPARE(app.settings.read(keys::SoftBounces), QStringLiteral("2"));
    app.ui.expectTell(QStringLiteral("Finished!"));
    p->cmdFilterit->click();
    VERIFY_UI_DONE(app.ui);
    QCOMPARE(
        w.resultLine()->text(),
        QStringLiteral("1 address removed. Returned mail: 0 removed as hard bounces, 1 removed after soft "
                       "bounces, 1 soft bounce counted, 1 refused because of the sender."));
    auto db = Database::open(app.home.databasePath());
    QSqlQuery q((*db)->connection());
    QStringList master;
    q.exec(QStringLiteral("SELECT email FROM master ORDER BY rowid"));
    while (q.next())
        master << q.value(0).toString();
    QCOMPARE(master, (QStringList{"refused@remote.example", "keep@remote.example"}));

    p->cmdSoftBounces->click();
    SoftBounceWindow* view = w.filters()->softBounceWindow();
    QVERIFY(view && view->isVisible());
    QCOMPARE(view->grdBounces->rowCount(), 1);
    QCOMPARE(view->grdBounces->item(0, 0)->text(), QStringLiteral("refused@remote.example"));
    QCOMPARE(view->grdBounces->item(0, 2)->text(), QStringLiteral("1"));
    view->close();
}

QTEST_MAIN(BouncesTest)
#include "test_bounces.moc"
