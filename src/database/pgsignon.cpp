#include "database/pgsignon.h"

#include "platform/SessionPasswords.h"

#include <QByteArray>
#include <libpq-fe.h>
#include <memory>
#include <optional>

namespace pelnar::pgsignon {

namespace {

const QString kWhat = QStringLiteral("sign on to the database");

// libpq waits for an unreachable host as long as the network does; a window
// that froze for minutes would look dead. A URL may set its own.
constexpr const char* kConnectTimeoutSeconds = "15";

using ConnectionPtr = std::unique_ptr<PGconn, decltype(&PQfinish)>;
using OptionsPtr = std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)>;

// One attempt; password null for libpq's own sources. Keywords before dbname
// give way to the URL's (expand_dbname); those after it win: the program
// reads and writes UTF-8 whatever the URL says.
ConnectionPtr attempt(const QByteArray& url, const char* password) {
    const char* keywords[] = {"application_name", "connect_timeout", "dbname",
                              "client_encoding",  "password",        nullptr};
    const char* values[] = {"pelnar", kConnectTimeoutSeconds, url.constData(), "UTF8", password, nullptr};
    if (!password)
        keywords[4] = nullptr;
    return ConnectionPtr(PQconnectdbParams(keywords, values, 1), &PQfinish);
}

QString value(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0 && o->val && *o->val)
            return QString::fromUtf8(o->val);
    return {};
}

// The part of libpq's message that says what went wrong, on one line:
// without the "connection to server at ... failed:" lead and the severity.
QString essence(const QString& detail) {
    QString text = detail.simplified();
    const QLatin1StringView lead("failed: ");
    if (const qsizetype at = text.lastIndexOf(lead); at >= 0)
        text = text.mid(at + lead.size());
    for (const QLatin1StringView severity : {QLatin1StringView("FATAL: "), QLatin1StringView("ERROR: ")})
        if (text.startsWith(severity))
            text = text.mid(severity.size());
    return text;
}

QString where(const Target& target) {
    if (target.host.isEmpty())
        return QStringLiteral("on this computer");
    return target.port.isEmpty() ? QStringLiteral("at ") + target.host
                                 : QStringLiteral("at %1:%2").arg(target.host, target.port);
}

} // namespace

Refusal refusalOf(const QString& libpqMessage) {
    const QString m = libpqMessage.toLower();
    const auto has = [&m](const char* words) { return m.contains(QLatin1StringView(words)); };
    if (has("password authentication failed"))
        return Refusal::WrongPassword;
    if (has("no password supplied") || has("password is required"))
        return Refusal::NoPassword;
    if (has("database \"") && has("\" does not exist"))
        return Refusal::NoSuchDatabase;
    if (has("role \"") && has("\" does not exist"))
        return Refusal::NoSuchRole;
    if (has("no pg_hba.conf entry"))
        return Refusal::NotAllowed;
    if (has("connection refused") || has("could not translate host name") || has("timeout expired") ||
        has("no route to host") || has("network is unreachable") || has("name or service not known") ||
        has("is the server running") || has("could not connect"))
        return Refusal::Unreachable;
    if (has("certificate") || has("ssl") || has("tls"))
        return Refusal::Tls;
    return Refusal::Other;
}

Target targetOf(const QString& url) {
    const QByteArray utf8 = url.toUtf8();
    const OptionsPtr given(PQconninfoParse(utf8.constData(), nullptr), &PQconninfoFree);
    const OptionsPtr defaults(PQconndefaults(), &PQconninfoFree);
    const auto either = [&](const char* keyword) {
        const QString v = value(given.get(), keyword);
        return v.isEmpty() ? value(defaults.get(), keyword) : v;
    };
    Target t;
    t.user = either("user");
    t.database = either("dbname");
    if (t.database.isEmpty())
        t.database = t.user; // libpq's own default
    t.host = either("host");
    if (t.host.isEmpty())
        t.host = either("hostaddr");
    t.port = either("port");
    if (t.host.isEmpty() || t.host.startsWith(u'/')) { // a unix socket's folder
        t.host.clear();
        t.port.clear();
    }
    return t;
}

QString message(Refusal refusal, const Target& target, const QString& detail) {
    switch (refusal) {
    case Refusal::WrongPassword:
        return QStringLiteral("The database server refused the password for %1.").arg(target.user);
    case Refusal::NoPassword:
        return QStringLiteral("The database server wants a password for %1 and none was given. Put it in "
                              "~/.pgpass to sign on without being asked.")
            .arg(target.user);
    case Refusal::NoSuchDatabase:
        return QStringLiteral("There is no database %1 on the server %2.")
            .arg(target.database, where(target));
    case Refusal::NoSuchRole:
        return QStringLiteral("The database server %1 has no user %2.").arg(where(target), target.user);
    case Refusal::NotAllowed:
        return QStringLiteral("The database server %1 does not let %2 in from here (see its pg_hba.conf).")
            .arg(where(target), target.user);
    case Refusal::Unreachable:
        return QStringLiteral("The database server %1 cannot be reached.").arg(where(target));
    case Refusal::Tls:
        return QStringLiteral("The secure connection to the database server %1 failed: %2")
            .arg(where(target), essence(detail));
    case Refusal::Other:
        break;
    }
    return QStringLiteral("Cannot sign on to the database server %1: %2").arg(where(target), essence(detail));
}

Result<pg_conn*> connect(const QString& url, SessionPasswords* passwords) {
    const QByteArray utf8 = url.toUtf8();
    const Target target = targetOf(url);
    // A password given earlier in this run goes first; without one libpq
    // looks in ~/.pgpass (or PGPASSFILE) and PGPASSWORD.
    std::optional<Secret> given = passwords ? passwords->remembered(url, target.user) : std::nullopt;
    ConnectionPtr connection = attempt(utf8, given ? given->data() : nullptr);
    if (PQstatus(connection.get()) != CONNECTION_OK && !given &&
        PQconnectionNeedsPassword(connection.get())) {
        given = passwords ? passwords->password(url, target.user) : std::nullopt;
        if (!given)
            return fail(kWhat, QString::fromUtf8(PQerrorMessage(connection.get())).trimmed(),
                        message(Refusal::NoPassword, target, {}));
        connection = attempt(utf8, given->data());
    }
    if (PQstatus(connection.get()) == CONNECTION_OK)
        return connection.release();

    const QString detail = QString::fromUtf8(PQerrorMessage(connection.get())).trimmed();
    const Refusal refusal = refusalOf(detail);
    // A password of this run that reached the server and did not let us in
    // is not tried again: the next sign-on asks afresh. The server looks for
    // the database only after the password passed.
    const bool passwordAtFault =
        refusal == Refusal::WrongPassword ||
        (refusal != Refusal::NoSuchDatabase && PQconnectionUsedPassword(connection.get()));
    if (given && passwords && passwordAtFault)
        passwords->forget(url, target.user);
    QString text = message(refusal, target, detail);
    if (refusal == Refusal::WrongPassword && !given)
        text = QStringLiteral("The database server refused the password for %1 kept in ~/.pgpass "
                              "(or PGPASSFILE, PGPASSWORD).")
                   .arg(target.user);
    return fail(kWhat, detail, text);
}

} // namespace pelnar::pgsignon
