#include "platform/mail/bounce.h"

#include <QStringList>

namespace pelnar::mail {

namespace {

QString kindName(BounceKind kind) {
    switch (kind) {
    case BounceKind::None:
        return QStringLiteral("-");
    case BounceKind::Report:
        return QStringLiteral("#report");
    case BounceKind::Text:
        return QStringLiteral("#text");
    case BounceKind::Delay:
        return QStringLiteral("#delay");
    case BounceKind::Notice:
        return QStringLiteral("#notice");
    }
    return QStringLiteral("-");
}

std::optional<BounceClass> classOfName(const QString& name) {
    for (BounceClass c :
         {BounceClass::Hard, BounceClass::Soft, BounceClass::SenderRefused, BounceClass::NotAFailure})
        if (bounceClassName(c) == name)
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

bool BounceReading::failed() const {
    for (const BouncedRecipient& r : recipients)
        if (r.cls != BounceClass::NotAFailure)
            return true;
    return false;
}

QString bounceClassName(BounceClass cls) {
    switch (cls) {
    case BounceClass::Hard:
        return QStringLiteral("hard");
    case BounceClass::Soft:
        return QStringLiteral("soft");
    case BounceClass::SenderRefused:
        return QStringLiteral("refused");
    case BounceClass::NotAFailure:
        return QStringLiteral("none");
    }
    return QStringLiteral("soft");
}

QString bounceReportMark() {
    return kindName(BounceKind::Report);
}

QString encodeBounce(const BounceReading& reading) {
    QString out = kindName(reading.kind);
    for (const BouncedRecipient& r : reading.recipients)
        out += u'\n' + bounceClassName(r.cls) + u'\t' + oneLine(r.address) + u'\t' + oneLine(r.status) +
               u'\t' + oneLine(r.reason);
    return out;
}

std::optional<BounceReading> decodeBounce(const QString& field) {
    if (field.isEmpty())
        return std::nullopt;
    const QStringList lines = field.split(u'\n');
    BounceReading reading;
    for (BounceKind k :
         {BounceKind::None, BounceKind::Report, BounceKind::Text, BounceKind::Delay, BounceKind::Notice})
        if (lines.first() == kindName(k))
            reading.kind = k;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList parts = lines[i].split(u'\t');
        const std::optional<BounceClass> cls = classOfName(parts.value(0));
        if (!cls || parts.value(1).isEmpty())
            continue;
        reading.recipients.push_back({parts.value(1), *cls, parts.value(2), parts.value(3)});
    }
    return reading;
}

} // namespace pelnar::mail
