#pragma once

#include <QString>
#include <optional>
#include <vector>

namespace pelnar::mail {

// What a returned message says about one recipient.
enum class BounceClass {
    Hard,          // the address does not exist (or its domain does not)
    Soft,          // a full or suspended mailbox, a queue that expired, a fault on the way
    SenderRefused, // the recipient is fine; our mail was refused (policy, spam, blocked)
    NotAFailure,   // delivered, relayed, expanded, delayed
};

// What kind of message the reading found.
enum class BounceKind {
    None,   // an ordinary message
    Report, // a standard delivery report (message/delivery-status)
    Text,   // a returned message in plain words, read up to the returned original
    Delay,  // a warning that delivery is still being tried
    Notice, // an auto-reply, a feedback report, a read or delivery confirmation
};

struct BouncedRecipient {
    QString address;
    BounceClass cls = BounceClass::Soft;
    QString status; // the enhanced status code (RFC 3463) when known, "5.1.1"
    QString reason; // a short reason in the server's words
    bool operator==(const BouncedRecipient&) const = default;
};

struct BounceReading {
    BounceKind kind = BounceKind::None;
    std::vector<BouncedRecipient> recipients;
    bool operator==(const BounceReading&) const = default;
    bool failed() const; // some recipient failed (Hard, Soft or SenderRefused)
};

// The text kept with the stored message (system.bounce): a kind line, then one
// line per recipient "class TAB address TAB status TAB reason".
QString encodeBounce(const BounceReading& reading);
// Nothing for an empty field: a row stored before messages were read this way.
std::optional<BounceReading> decodeBounce(const QString& field);

// The word of the kind line that standard reports carry, for a contains-match.
QString bounceReportMark();

QString bounceClassName(BounceClass cls);

} // namespace pelnar::mail
