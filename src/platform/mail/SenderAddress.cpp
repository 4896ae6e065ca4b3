// GMime (GLib) first: Qt's "signals" keyword would break the GLib headers.
// clang-format off
#include <gmime/gmime.h>
// clang-format on

#include "platform/mail/HeaderBounds.h"
#include "platform/mail/SenderInternal.h"

namespace pelnar::mail {

namespace {

bool isControl(QChar c) {
    return c.unicode() < 0x20 || c.unicode() == 0x7F;
}

// Characters that RFC 5322 keeps out of an unquoted local part and a domain.
bool isSpecial(QChar c) {
    return QStringView(u"()<>[]:;@\\,\"").contains(c) || c.isSpace();
}

bool isDotAtom(QStringView text) {
    if (text.isEmpty() || text.startsWith(u'.') || text.endsWith(u'.') || text.contains(u".."))
        return false;
    for (QChar c : text)
        if (isSpecial(c) || isControl(c))
            return false;
    return true;
}

bool isUsableAddrSpec(const QString& address) {
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1)
        return false;
    const QStringView local = QStringView(address).left(at);
    const QStringView domain = QStringView(address).mid(at + 1);
    const bool quotedLocal = local.size() >= 2 && local.startsWith(u'"') && local.endsWith(u'"');
    if (!quotedLocal && !isDotAtom(local))
        return false;
    const bool literal = domain.startsWith(u'[') && domain.endsWith(u']');
    return literal || isDotAtom(domain);
}

struct ListUnref {
    void operator()(InternetAddressList* list) const { g_object_unref(list); }
};

} // namespace

Result<MailAddress> usableAddress(const QString& text) {
    const QString trimmed = text.trimmed();
    auto refuse = [&](const QString& why) {
        return fail(QStringLiteral("recipient"), why,
                    QStringLiteral("\"%1\" is not a usable e-mail address: %2.").arg(trimmed, why));
    };
    if (trimmed.isEmpty())
        return fail(QStringLiteral("recipient"), QStringLiteral("empty"),
                    QStringLiteral("An empty recipient (two \";\" in a row, or a \";\" at the start) is not "
                                   "a usable e-mail address."));
    for (QChar c : trimmed)
        if (isControl(c))
            return refuse(QStringLiteral("it holds a line break or another control character"));
    detail::initGMime();
    const QByteArray utf8 = trimmed.toUtf8();
    // One address has no business with more colons or bytes than a header may hold.
    if (boundedAddressValue(utf8) != utf8)
        return refuse(QStringLiteral("it is not exactly one address"));
    std::unique_ptr<InternetAddressList, ListUnref> list(
        internet_address_list_parse(nullptr, utf8.constData()));
    if (!list || internet_address_list_length(list.get()) != 1)
        return refuse(QStringLiteral("it is not exactly one address"));
    InternetAddress* item = internet_address_list_get_address(list.get(), 0);
    if (!INTERNET_ADDRESS_IS_MAILBOX(item))
        return refuse(QStringLiteral("it is a group, not an address"));
    auto* mailbox = INTERNET_ADDRESS_MAILBOX(item);
    const QString address = QString::fromUtf8(internet_address_mailbox_get_addr(mailbox));
    if (!isUsableAddrSpec(address))
        return refuse(QStringLiteral("it has no local part, no \"@\" or no domain"));
    // Without angle brackets the text must be the address itself; GMime would
    // otherwise take "a word a@x.com" as a display name and an address.
    if (!trimmed.contains(u'<') && trimmed != address)
        return refuse(QStringLiteral("it is not exactly one address"));
    MailAddress result;
    const char* name = internet_address_get_name(item);
    result.name = name ? QString::fromUtf8(name) : QString();
    result.address = address;
    result.envelope = QByteArray(internet_address_mailbox_get_idn_addr(mailbox));
    return result;
}

} // namespace pelnar::mail
