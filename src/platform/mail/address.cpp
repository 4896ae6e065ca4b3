// GMime (GLib) first: Qt's "signals" keyword would break the GLib headers.
// clang-format off
#include <gmime/gmime.h>
// clang-format on

#include "platform/mail/address.h"

#include "platform/mail/senderinternal.h"

#include <QUrl>
#include <memory>

namespace pelnar::mail {

namespace {

constexpr qsizetype kMaxLocal = 64;   // RFC 5321 4.5.3.1.1
constexpr qsizetype kMaxLabel = 63;   // RFC 1035 2.3.4
constexpr qsizetype kMaxDomain = 253; // in its A-label form
constexpr qsizetype kMaxAddress = 254;

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0);
}

// atext of RFC 5322, plus any non-ASCII letter (RFC 6532).
bool isAtext(QChar c) {
    if (c.unicode() >= 0x80)
        return !c.isSpace() && !isControl(c);
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           QStringView(u"!#$%&'*+-/=?^_`{|}~").contains(c);
}

bool isDotAtom(QStringView text) {
    if (text.isEmpty() || text.startsWith(u'.') || text.endsWith(u'.') || text.contains(u".."))
        return false;
    for (QChar c : text)
        if (c != u'.' && !isAtext(c))
            return false;
    return true;
}

bool isLdhLabel(QStringView label) {
    if (label.isEmpty() || label.size() > kMaxLabel || label.startsWith(u'-') || label.endsWith(u'-'))
        return false;
    for (QChar c : label)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-'))
            return false;
    return true;
}

// An address literal: [IPv4] or [IPv6:...] (RFC 5321 4.1.3), by its characters.
bool isAddressLiteral(QStringView domain) {
    if (domain.size() < 3 || !domain.startsWith(u'[') || !domain.endsWith(u']'))
        return false;
    for (QChar c : domain.mid(1, domain.size() - 2))
        if (!(c.isDigit() || c == u'.' || c == u':' || (c.toLower() >= u'a' && c.toLower() <= u'f') ||
              QStringView(u"IPvV6").contains(c)))
            return false;
    return true;
}

struct Domain {
    QString unicode;
    QByteArray ace;
};

// The domain in both IDN forms, or nothing when it is no usable domain.
std::optional<Domain> domainForms(const QString& domain) {
    if (isAddressLiteral(domain))
        return Domain{domain, domain.toLatin1()};
    if (domain.isEmpty() || domain.startsWith(u'.') || domain.endsWith(u'.') || domain.contains(u".."))
        return std::nullopt;
    const QByteArray ace = QUrl::toAce(domain.toLower(), QUrl::IgnoreIDNWhitelist);
    if (ace.isEmpty() || ace.size() > kMaxDomain)
        return std::nullopt;
    const QString aceText = QString::fromLatin1(ace);
    for (QStringView label : QStringView(aceText).split(u'.'))
        if (!isLdhLabel(label))
            return std::nullopt;
    // A label that only looks like an A-label ("xn--" and no valid Punycode)
    // does not come back from the round trip.
    const QString unicode = QUrl::fromAce(ace, QUrl::IgnoreIDNWhitelist);
    if (QUrl::toAce(unicode, QUrl::IgnoreIDNWhitelist) != ace)
        return std::nullopt;
    return Domain{unicode, ace};
}

Error refusal(const QString& text, const QString& why) {
    return Error{QStringLiteral("recipient"), why,
                 QStringLiteral("\"%1\" is not a usable e-mail address: %2.").arg(text, why)};
}

[[nodiscard]] Result<MailAddress> checkAddrSpec(const QString& shown, const QString& addrSpec) {
    const qsizetype at = addrSpec.lastIndexOf(u'@');
    if (at <= 0 || at == addrSpec.size() - 1)
        return tl::unexpected(refusal(shown, QStringLiteral("it has no local part, no \"@\" or no domain")));
    const QString local = addrSpec.left(at);
    if (local.startsWith(u'"'))
        return tl::unexpected(refusal(shown, QStringLiteral("its part before the \"@\" is in quotes")));
    if (!isDotAtom(local) || local.toUtf8().size() > kMaxLocal)
        return tl::unexpected(
            refusal(shown, QStringLiteral("its part before the \"@\" is not a usable name")));
    const auto domain = domainForms(addrSpec.mid(at + 1));
    if (!domain)
        return tl::unexpected(
            refusal(shown, QStringLiteral("its part after the \"@\" is not a usable domain")));
    MailAddress result;
    result.address = local + u'@' + domain->unicode;
    result.envelope = local.toUtf8() + '@' + domain->ace;
    if (result.envelope.size() > kMaxAddress)
        return tl::unexpected(refusal(shown, QStringLiteral("it is longer than an address may be")));
    return result;
}

struct ListUnref {
    void operator()(InternetAddressList* list) const { g_object_unref(list); }
};

} // namespace

Result<MailAddress> usableBareAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return fail(QStringLiteral("recipient"), QStringLiteral("empty"),
                    QStringLiteral("An empty recipient (two \";\" in a row, or a \";\" at the start) is not "
                                   "a usable e-mail address."));
    // The whole text, the blanks around it included: a cell is stored as it
    // stands, and a control character there (NUL above all, which a database
    // server refuses) would go into master with the address.
    for (QChar c : text)
        if (isControl(c))
            return tl::unexpected(
                refusal(trimmed, QStringLiteral("it holds a line break or another control character")));
    if (trimmed.contains(u' ') || trimmed.contains(u'<') || trimmed.contains(u','))
        return tl::unexpected(refusal(trimmed, QStringLiteral("it is not exactly one address")));
    return checkAddrSpec(trimmed, trimmed);
}

Result<MailAddress> usableAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    // Without angle brackets the text must be the address itself.
    if (!trimmed.contains(u'<'))
        return usableBareAddress(trimmed);
    for (QChar c : trimmed)
        if (isControl(c))
            return tl::unexpected(
                refusal(trimmed, QStringLiteral("it holds a line break or another control character")));
    // "Name <address>": GMime takes the display name apart.
    detail::initGMime();
    const QByteArray utf8 = trimmed.toUtf8();
    std::unique_ptr<InternetAddressList, ListUnref> list(
        internet_address_list_parse(nullptr, utf8.constData()));
    if (!list || internet_address_list_length(list.get()) != 1)
        return tl::unexpected(refusal(trimmed, QStringLiteral("it is not exactly one address")));
    InternetAddress* item = internet_address_list_get_address(list.get(), 0);
    if (!INTERNET_ADDRESS_IS_MAILBOX(item))
        return tl::unexpected(refusal(trimmed, QStringLiteral("it is a group, not an address")));
    const QString addrSpec =
        QString::fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(item)));
    // What stands between the brackets must be the address GMime read, so that
    // nothing around it is silently dropped.
    const qsizetype open = trimmed.lastIndexOf(u'<');
    if (!trimmed.endsWith(u'>') || trimmed.indexOf(u'>') != trimmed.size() - 1)
        return tl::unexpected(refusal(trimmed, QStringLiteral("it is not exactly one address")));
    auto result = checkAddrSpec(trimmed, trimmed.mid(open + 1, trimmed.size() - open - 2).trimmed());
    if (!result)
        return result;
    const auto read = usableBareAddress(addrSpec);
    if (!read || read->envelope != result->envelope)
        return tl::unexpected(refusal(trimmed, QStringLiteral("it is not exactly one address")));
    const char* name = internet_address_get_name(item);
    result->name = name ? QString::fromUtf8(name) : QString();
    return result;
}

} // namespace pelnar::mail
