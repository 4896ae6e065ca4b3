#include "platform/mail/bounceclass.h"

#include <QRegularExpression>
#include <QStringList>

namespace pelnar::mail {

namespace {

QRegularExpression words(const char* pattern) {
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption);
}

// The recipient is fine; the message or its sender was refused. These win over
// the phrasing of a missing address: "mailbox unavailable: your host is
// blocked" is about us, not about the mailbox.
const QRegularExpression& refusedWords() {
    static const QRegularExpression re = words(
        "spam|junk|unsolicited|bulk mail|block(ed|list|ing)?\\b|black ?list|deny ?list|listed "
        "(at|on|by)|listed in (an? |the )?(rbl|dnsbl|dnsrbl|block|black|spam|deny)|"
        "\\brbl\\b|spamhaus|spamcop|barracuda|policy|polic(ies)|reputation|dmarc|\\bspf\\b|dkim|"
        "not authori[sz]ed|authentication (is )?required|unauthenticated|"
        "sender (address )?(rejected|denied|refused|blocked|not allowed|verify failed)|sender domain|"
        "relay(ing)? (denied|not permitted|prohibited|access denied)|unable to relay|not permitted to relay|"
        "access denied|content (rejected|filter)|message (content )?rejected|rejected (due to|because of|by) "
        "(content|our)|"
        "virus|malware|phish|suspicious|banned|prohibited|refused to accept|not accepted|"
        "rate limit|too many (messages|connections|recipients)|throttl|greylist|graylist|"
        "message (is )?too (big|large)|size limit|exceeds (the )?(maximum|size|message size)|too large");
    return re;
}

const QRegularExpression& hardWords() {
    static const QRegularExpression re = words(
        "user unknown|unknown user|no such (user|recipient|mailbox|address|account|person|local user)|"
        "unknown (recipient|address|local part|mailbox|account)|recipient (unknown|not found|invalid|does "
        "not exist)|"
        "invalid (recipient|address|mailbox|user)|(mailbox|user|address|recipient|account) (was )?not found|"
        "address (couldn't|could not|cannot|can't) be found|"
        "(does not|doesn't|did not|not) exist|no mailbox (here )?(by that name)?|not a valid "
        "(mailbox|user|recipient)|"
        "recipient address rejected|address rejected|not listed in|no longer (valid|active|exists|in "
        "use|available)|"
        "unrout(e)?able|host (not found|unknown)|unknown host|domain (not found|unknown|does not exist)|"
        "no such domain|name or service not known|nxdomain|no mx|couldn't find any host|could not find any "
        "host|"
        "recipnotfound|doesn't have an? .* account|does not have an? .* account|bad destination mailbox|"
        "mailbox unavailable|mailbox is unavailable|account (has been )?(closed|deleted|removed|terminated)|"
        "user doesn't have|not our customer|unknown or illegal alias|address (is )?invalid");
    return re;
}

const QRegularExpression& softWords() {
    static const QRegularExpression re =
        words("mailbox (is )?full|over (the )?quota|quota (exceeded|full)|exceed(s|ed)? (the |their |his "
              "|her )?(storage|quota)|"
              "insufficient (system )?storage|storage (full|space)|out of (disk )?space|"
              "temporar|try (again|later)|expired|timed? ?out|retry time|too long|connection "
              "(refused|reset|lost|timed)|"
              "deferred|suspended|inactive|disabled|not currently available|service unavailable|system error|"
              "internal error|local error|resources|frozen|mail loop|loops back");
    return re;
}

struct Code {
    int cls = 0, subject = -1, detail = -1;
};

Code codeOf(const QString& status) {
    const QStringList parts = status.split(u'.');
    if (parts.size() != 3)
        return {};
    return {parts[0].toInt(), parts[1].toInt(), parts[2].toInt()};
}

} // namespace

QString statusIn(const QString& text) {
    static const QRegularExpression enhanced(
        QStringLiteral("(?<![\\d.])([245])\\.(\\d{1,3})\\.(\\d{1,3})(?![\\d]|\\.\\d)"));
    if (const auto m = enhanced.match(text); m.hasMatch())
        return m.captured(1) + u'.' + m.captured(2) + u'.' + m.captured(3);
    static const QRegularExpression basic(QStringLiteral("(?<![\\d.#-])([45])[0-5]\\d(?![\\d.])[ -]"));
    if (const auto m = basic.match(text); m.hasMatch())
        return m.captured(1) + QStringLiteral(".0.0");
    return {};
}

BounceClass classifyBounce(const QString& status, const QString& text) {
    return classifyBounceIfKnown(status, text).value_or(BounceClass::Soft);
}

std::optional<BounceClass> classifyBounceIfKnown(const QString& status, const QString& text) {
    const Code code = codeOf(status);
    if (code.cls == 2)
        return BounceClass::NotAFailure;
    const bool refused = text.contains(refusedWords());
    const bool hard = text.contains(hardWords());
    const bool soft = text.contains(softWords());
    if (code.cls == 0 && !refused && !hard && !soft)
        return std::nullopt;
    if (code.cls == 4)
        return (refused && !soft) ? BounceClass::SenderRefused : BounceClass::Soft;
    if (code.cls == 5) {
        switch (code.subject) {
        case 1:
            // 5.1.7 and 5.1.8 are about the sender's address.
            if (code.detail == 7 || code.detail == 8)
                return BounceClass::SenderRefused;
            if (code.detail == 1 || code.detail == 2 || code.detail == 3 || code.detail == 6 ||
                code.detail == 10)
                return BounceClass::Hard;
            if (refused)
                return BounceClass::SenderRefused;
            return hard ? BounceClass::Hard : BounceClass::Soft;
        case 2:
            // 5.2.3: the message is too large for the mailbox; the mailbox is fine.
            return code.detail == 3 ? BounceClass::SenderRefused : BounceClass::Soft;
        case 3:
            if (code.detail == 4)
                return BounceClass::SenderRefused;
            break;
        case 4:
            // Some large services answer 5.4.1 for an address they do not have.
            if (hard)
                return BounceClass::Hard;
            if (code.detail == 4 && !soft && !refused)
                return BounceClass::Hard; // no route to the domain
            break;
        case 6:
        case 7:
            if (code.subject == 7 && hard && !refused)
                return BounceClass::Hard;
            return BounceClass::SenderRefused;
        default:
            break;
        }
    }
    if (refused)
        return BounceClass::SenderRefused;
    if (hard)
        return BounceClass::Hard;
    return BounceClass::Soft;
}

QString shortReason(const QString& words) {
    QString text = words.simplified();
    static const QRegularExpression transport(QStringLiteral("^(smtp|x-[a-z0-9-]+|x400|unix)\\s*;\\s*"),
                                              QRegularExpression::CaseInsensitiveOption);
    text.remove(transport);
    constexpr qsizetype kLongest = 120;
    if (text.size() > kLongest)
        text = text.left(kLongest - 1) + QChar(0x2026);
    return text;
}

} // namespace pelnar::mail
