#include "platform/mail/bounce.h"

#include <QStringList>

namespace pelnar::mail::bounce {

namespace {

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::None:
        return QStringLiteral("-");
    case Kind::Report:
        return QStringLiteral("#report");
    case Kind::Text:
        return QStringLiteral("#text");
    case Kind::Delay:
        return QStringLiteral("#delay");
    case Kind::Notice:
        return QStringLiteral("#notice");
    }
    return QStringLiteral("-");
}

std::optional<Class> classOfName(const QString& name) {
    for (Class c : {Class::Hard, Class::Soft, Class::SenderRefused, Class::NotAFailure})
        if (className(c) == name)
            return c;
    return std::nullopt;
}

// Tabs and line ends would break the field's lines.
QString oneLine(QString text) {
    for (QChar& c : text)
        if (c == u'\t' || c == u'\r' || c == u'\n')
            c = u' ';
    return text;
}

} // namespace

bool Reading::failed() const {
    for (const Recipient& r : recipients)
        if (r.cls != Class::NotAFailure)
            return true;
    return false;
}

QString className(Class cls) {
    switch (cls) {
    case Class::Hard:
        return QStringLiteral("hard");
    case Class::Soft:
        return QStringLiteral("soft");
    case Class::SenderRefused:
        return QStringLiteral("refused");
    case Class::NotAFailure:
        return QStringLiteral("none");
    }
    return QStringLiteral("soft");
}

QString reportMark() {
    return kindName(Kind::Report);
}

QString encode(const Reading& reading) {
    QString out = kindName(reading.kind);
    for (const Recipient& r : reading.recipients)
        out += u'\n' + className(r.cls) + u'\t' + oneLine(r.address) + u'\t' + oneLine(r.status) + u'\t' +
               oneLine(r.reason);
    return out;
}

std::optional<Reading> decode(const QString& field) {
    if (field.isEmpty())
        return std::nullopt;
    const QStringList lines = field.split(u'\n');
    Reading reading;
    for (Kind k : {Kind::None, Kind::Report, Kind::Text, Kind::Delay, Kind::Notice})
        if (lines.first() == kindName(k))
            reading.kind = k;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines[i].split(u'\t');
        const std::optional<Class> cls = classOfName(parts.value(0));
        if (!cls || parts.value(1).isEmpty())
            continue;
        reading.recipients.push_back({parts.value(1), *cls, parts.value(2), parts.value(3)});
    }
    return reading;
}

} // namespace pelnar::mail::bounce
