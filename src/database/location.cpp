#include "database/location.h"

#include <QByteArray>
#include <libpq-fe.h>
#include <memory>

namespace pelnar::location {

namespace {

const QString kWhat = QStringLiteral("read database location");

// The length of the URL scheme with its "://" when text starts with one of
// PostgreSQL's, else 0.
qsizetype schemeLength(const QString& text) {
    for (const QLatin1StringView scheme :
         {QLatin1StringView("postgresql://"), QLatin1StringView("postgres://")})
        if (text.startsWith(scheme, Qt::CaseInsensitive))
            return scheme.size();
    return 0;
}

// True when the URL's authority (between "://" and the path) holds a user
// name with a password: user:secret@host. Checked before libpq reads the URL,
// so that no error text of its own can echo the secret.
bool authorityHasPassword(const QString& url, qsizetype schemeLength) {
    const QString rest = url.mid(schemeLength);
    qsizetype end = rest.size();
    for (const QChar stop : {u'/', u'?'})
        if (const qsizetype at = rest.indexOf(stop); at >= 0 && at < end)
            end = at;
    const qsizetype at = rest.lastIndexOf(u'@', end - 1);
    return at >= 0 && rest.left(at).contains(u':');
}

Error passwordRefused() {
    return Error{kWhat, QStringLiteral("the URL holds a password"),
                 QStringLiteral("Leave the password out of the database URL: put it in ~/.pgpass, or type it "
                                "when Pelnar asks for it.")};
}

} // namespace

Result<Location> parse(const QString& text) {
    const QString trimmed = text.trimmed();
    const qsizetype scheme = schemeLength(trimmed);
    if (scheme == 0)
        return Location{Engine::Sqlite, text, {}};

    // libpq reads only the lower-case schemes.
    const QString url = trimmed.left(scheme).toLower() + trimmed.mid(scheme);
    if (authorityHasPassword(url, scheme))
        return tl::unexpected(passwordRefused());

    const QByteArray utf8 = url.toUtf8();
    char* message = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(utf8.constData(), &message), &PQconninfoFree);
    if (!options) {
        // libpq's words name the part it could not read. They may quote a
        // token of the URL, so they are left out where a secret could hide
        // (a password parameter, a percent-encoded name).
        const bool mayHoldSecret =
            url.contains(QLatin1StringView("password"), Qt::CaseInsensitive) || url.contains(u'%');
        const QString detail = mayHoldSecret || !message ? QStringLiteral("not a database URL libpq can read")
                                                         : QString::fromUtf8(message).trimmed();
        PQfreemem(message);
        return fail(kWhat, detail, QStringLiteral("The database URL cannot be read: %1").arg(detail));
    }
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        const bool secret = qstrcmp(o->keyword, "password") == 0 || qstrcmp(o->keyword, "sslpassword") == 0;
        if (secret && o->val && *o->val)
            return tl::unexpected(passwordRefused());
    }
    return Location{Engine::Postgres, {}, url};
}

QString shown(const Location& location) {
    return location.engine == Engine::Postgres ? location.url : location.path;
}

} // namespace pelnar::location
