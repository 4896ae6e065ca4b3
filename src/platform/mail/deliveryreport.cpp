#include "platform/mail/deliveryreport.h"

#include "platform/addresstext.h"
#include "platform/mail/bounceclass.h"
#include "platform/mail/bouncetext.h"
#include "platform/mail/gmime.h"
#include "platform/textfile.h"

#include <QRegularExpression>
#include <QStringList>

namespace pelnar::mail {

namespace {

struct Fields {
    QString finalRecipient, originalRecipient, action, status, diagnostic;
    bool empty() const { return finalRecipient.isEmpty() && originalRecipient.isEmpty(); }
};

// "rfc822; <a@b.com>" gives "a@b.com".
QString addressOfField(const QString& value) {
    const qsizetype semi = value.indexOf(u';');
    return platform::bareAddress(semi >= 0 ? value.mid(semi + 1) : value);
}

void addRecipient(std::vector<BouncedRecipient>& out, const Fields& f) {
    if (f.empty())
        return;
    const QString action = f.action.trimmed().toLower();
    const QString status = statusIn(f.status).isEmpty() ? f.status.trimmed() : statusIn(f.status);
    BounceClass cls = BounceClass::NotAFailure;
    // A report without Action (against RFC 3464) counts as failed when its status is permanent.
    if (action.startsWith(QStringLiteral("failed")) || (action.isEmpty() && status.startsWith(u'5')))
        cls = classifyBounce(status, f.diagnostic);
    QString reason = shortReason(f.diagnostic);
    if (reason.isEmpty())
        reason = action.isEmpty() ? status : action;
    const QString final = addressOfField(f.finalRecipient);
    const QString original = addressOfField(f.originalRecipient);
    if (!final.isEmpty() && final.contains(u'@'))
        out.push_back({final, cls, status, reason});
    if (!original.isEmpty() && original.contains(u'@') &&
        platform::addressKey(original) != platform::addressKey(final))
        out.push_back({original, cls, status, reason});
}

} // namespace

std::vector<BouncedRecipient> readDeliveryStatus(const QString& body) {
    // Unfold: a line that starts with white space continues the field before it.
    QStringList fields;
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    for (const QString& line : body.split(lineEnd)) {
        if (!line.isEmpty() && (line[0] == u' ' || line[0] == u'\t') && !fields.isEmpty() &&
            !fields.last().isEmpty())
            fields.last() += u' ' + line.trimmed();
        else
            fields << line;
    }
    std::vector<BouncedRecipient> out;
    Fields current;
    for (const QString& field : fields) {
        if (field.trimmed().isEmpty()) {
            addRecipient(out, current);
            current = {};
            continue;
        }
        const qsizetype colon = field.indexOf(u':');
        if (colon <= 0)
            continue;
        const QString name = field.left(colon).trimmed().toLower();
        const QString value = field.mid(colon + 1).trimmed();
        // A report that leaves out the blank line between recipients.
        if ((name == u"final-recipient" && !current.finalRecipient.isEmpty()) ||
            (name == u"original-recipient" && !current.originalRecipient.isEmpty())) {
            addRecipient(out, current);
            current = {};
        }
        if (name == u"final-recipient")
            current.finalRecipient = value;
        else if (name == u"original-recipient")
            current.originalRecipient = value;
        else if (name == u"action")
            current.action = value;
        else if (name == u"status")
            current.status = value;
        else if (name == u"diagnostic-code")
            current.diagnostic = value;
    }
    addRecipient(out, current);
    return out;
}

namespace {

struct ReportSearch {
    QByteArray deliveryStatus;
    bool found = false;
    bool notice = false; // a feedback report or a read confirmation
};

QByteArray partBytes(GMimeObject* part) {
    if (GMIME_IS_PART(part))
        return gmimePartBytes(GMIME_PART(part));
    // A message/* part that the parser read as an embedded message: its text as written.
    if (GMIME_IS_MESSAGE_PART(part)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part));
        if (!inner)
            return {};
        char* text = g_mime_object_to_string(GMIME_OBJECT(inner), nullptr);
        QByteArray bytes(text ? text : "");
        g_free(text);
        return bytes;
    }
    return {};
}

void visitReportPart(GMimeObject*, GMimeObject* part, gpointer data) {
    auto* search = static_cast<ReportSearch*>(data);
    GMimeContentType* type = g_mime_object_get_content_type(part);
    if (!type)
        return;
    if (!search->found && (g_mime_content_type_is_type(type, "message", "delivery-status") ||
                           g_mime_content_type_is_type(type, "message", "global-delivery-status"))) {
        search->found = true;
        search->deliveryStatus = partBytes(part);
    } else if (g_mime_content_type_is_type(type, "message", "feedback-report") ||
               g_mime_content_type_is_type(type, "message", "disposition-notification")) {
        search->notice = true;
    }
}

QString header(GMimeMessage* message, const char* name) {
    const char* value = g_mime_object_get_header(GMIME_OBJECT(message), name);
    return value ? QString::fromUtf8(value).trimmed() : QString();
}

// Auto-Submitted (RFC 3834) and the older markers of vacation programs.
bool autoSubmitted(GMimeMessage* message) {
    const QString submitted = header(message, "Auto-Submitted").toLower();
    const QString precedence = header(message, "Precedence").toLower();
    return (!submitted.isEmpty() && submitted != u"no") || !header(message, "X-Autoreply").isEmpty() ||
           !header(message, "X-Autorespond").isEmpty() || precedence == u"auto_reply";
}

} // namespace

BounceReading readBounce(GMimeMessage* message, const QString& noteText) {
    BounceReading reading;
    if (!message)
        return reading;
    ReportSearch search;
    GMimeObject* body = g_mime_message_get_mime_part(message);
    if (body && GMIME_IS_MULTIPART(body))
        g_mime_multipart_foreach(GMIME_MULTIPART(body), visitReportPart, &search);
    else if (body)
        visitReportPart(nullptr, body, &search);
    if (search.found) {
        reading.kind = BounceKind::Report;
        reading.recipients = readDeliveryStatus(platform::decodeText(search.deliveryStatus));
        return reading;
    }
    if (search.notice) {
        reading.kind = BounceKind::Notice;
        return reading;
    }
    const QString subject = QString::fromUtf8(g_mime_message_get_subject(message));
    const QStringList failedHeader = addressesIn(header(message, "X-Failed-Recipients"));
    const bool automatic = autoSubmitted(message);
    // Most messages are ordinary mail: told at a glance, without reading their words.
    if (failedHeader.isEmpty() && !automatic && saysNothing(subject, noteText))
        return reading;
    return readBounceText(subject, noteText, failedHeader, automatic);
}

} // namespace pelnar::mail
