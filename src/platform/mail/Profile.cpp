#include "platform/mail/Profile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace pelnar::mail {

namespace {

// profiles.ini is read and written by hand rather than through QSettings: QSettings
// turns unquoted commas into lists ("Doe, Jane" <j@x>) and escapes section names,
// and the file is meant to be edited by the user.
struct Section {
    QString name;
    QList<std::pair<QString, QString>> entries;
};

QList<Section> readSections(const QString& path) {
    QList<Section> sections;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return sections;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            sections.append(Section{line.mid(1, line.size() - 2).trimmed(), {}});
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0 || sections.isEmpty())
            continue;
        sections.last().entries.append({line.left(eq).trimmed().toLower(), line.mid(eq + 1).trimmed()});
    }
    return sections;
}

bool isTrue(const QString& v) {
    const QString t = v.toLower();
    return t == u"true" || t == u"yes" || t == u"1" || t == u"on";
}

Profile toProfile(const Section& s) {
    Profile p;
    p.name = s.name;
    for (const auto& [key, value] : s.entries) {
        if (key == u"incoming")
            p.incoming = value;
        else if (key == u"outgoing")
            p.outgoing = value;
        else if (key == u"user")
            p.user = value;
        else if (key == u"from")
            p.from = value;
        else if (key == u"password-command")
            p.passwordCommand = value;
        else if (key == u"ca-file")
            p.caFile = value;
        else if (key == u"default")
            p.isDefault = isTrue(value);
        else if (key == u"read-whole-inbox")
            p.readWholeInbox = isTrue(value);
        else if (key == u"sign-on")
            // A method this version does not know signs on with the password: the
            // server then refuses it in words, rather than the account vanishing.
            p.signOn = signOnFromName(value).value_or(SignOnMethod::Password);
        else if (key == u"token-command")
            p.tokenCommand = value;
        else if (key == u"list-unsubscribe")
            p.listUnsubscribe = isTrue(value);
    }
    return p;
}

Section toSection(const Profile& p) {
    Section s{p.name, {}};
    auto put = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            s.entries.append({QString::fromLatin1(key), value});
    };
    put("incoming", p.incoming);
    put("outgoing", p.outgoing);
    put("user", p.user);
    put("from", p.from);
    put("password-command", p.passwordCommand);
    put("ca-file", p.caFile);
    if (p.usesOAuth2())
        put("sign-on", signOnName(p.signOn));
    put("token-command", p.tokenCommand);
    if (p.isDefault)
        put("default", QStringLiteral("true"));
    if (p.readWholeInbox)
        put("read-whole-inbox", QStringLiteral("true"));
    if (!p.listUnsubscribe)
        put("list-unsubscribe", QStringLiteral("false"));
    return s;
}

// Line breaks in a value would start a new key or section: keep each value on its line.
QString oneLine(QString v) {
    v.replace(u'\r', u' ');
    v.replace(u'\n', u' ');
    return v;
}

[[nodiscard]] Status writeSections(const QString& folder, const QString& path,
                                   const QList<Section>& sections) {
    QDir().mkpath(folder);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return fail(
            QStringLiteral("save profile"), f.errorString(),
            QStringLiteral("The mail profiles file %1 could not be written: %2").arg(path, f.errorString()));
    QByteArray out;
    for (const Section& s : sections) {
        if (!out.isEmpty())
            out += "\n";
        out += "[" + oneLine(s.name).toUtf8() + "]\n";
        for (const auto& [key, value] : s.entries)
            out += key.toUtf8() + "=" + oneLine(value).toUtf8() + "\n";
    }
    f.write(out);
    if (!f.commit())
        return fail(
            QStringLiteral("save profile"), f.errorString(),
            QStringLiteral("The mail profiles file %1 could not be written: %2").arg(path, f.errorString()));
    return {};
}

} // namespace

QString signOnName(SignOnMethod method) {
    switch (method) {
    case SignOnMethod::XOAuth2:
        return QStringLiteral("xoauth2");
    case SignOnMethod::OAuthBearer:
        return QStringLiteral("oauthbearer");
    case SignOnMethod::Password:
        break;
    }
    return QStringLiteral("password");
}

std::optional<SignOnMethod> signOnFromName(const QString& name) {
    for (SignOnMethod m : {SignOnMethod::Password, SignOnMethod::XOAuth2, SignOnMethod::OAuthBearer})
        if (name.trimmed().compare(signOnName(m), Qt::CaseInsensitive) == 0)
            return m;
    return std::nullopt;
}

Profiles::Profiles(QString configFolder) : folder_(std::move(configFolder)) {}

QString Profiles::filePath() const {
    return folder_ + QStringLiteral("/profiles.ini");
}

QList<Profile> Profiles::all() const {
    QList<Profile> out;
    for (const Section& s : readSections(filePath()))
        out.append(toProfile(s));
    return out;
}

std::optional<Profile> Profiles::find(const QString& name) const {
    const QList<Profile> profiles = all();
    const QString wanted = name.trimmed();
    if (wanted.isEmpty()) {
        for (const Profile& p : profiles)
            if (p.isDefault)
                return p;
        if (profiles.size() == 1)
            return profiles.first();
        return std::nullopt;
    }
    for (const Profile& p : profiles)
        if (p.name.compare(wanted, Qt::CaseInsensitive) == 0)
            return p;
    return std::nullopt;
}

Status Profiles::save(const Profile& profile) {
    QList<Section> sections = readSections(filePath());
    const Section updated = toSection(profile);
    bool replaced = false;
    for (Section& s : sections) {
        if (s.name.compare(profile.name, Qt::CaseInsensitive) == 0) {
            s = updated;
            replaced = true;
        } else if (profile.isDefault) {
            // Only one profile is the default.
            s.entries.removeIf([](const auto& e) { return e.first == u"default"; });
        }
    }
    if (!replaced)
        sections.append(updated);
    return writeSections(folder_, filePath(), sections);
}

Status Profiles::remove(const QString& name) {
    QList<Section> sections = readSections(filePath());
    const qsizetype before = sections.size();
    sections.removeIf([&](const Section& s) { return s.name.compare(name, Qt::CaseInsensitive) == 0; });
    if (sections.size() == before)
        return {};
    return writeSections(folder_, filePath(), sections);
}

} // namespace pelnar::mail
