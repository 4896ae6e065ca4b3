#include "platform/mail/senderinternal.h"

#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace pelnar::mail {

namespace detail {

namespace {

// Recipients per run of the sendmail program, so the argument list stays far
// below the system's limit.
constexpr size_t kRecipientsPerRun = 1000;

QString outputOf(QProcess& process) {
    const QString errors = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return errors.isEmpty() ? output : output.isEmpty() ? errors : errors + u'\n' + output;
}

// Writes the message to the program's standard input a piece at a time,
// waiting while a few pieces are still unwritten, so memory stays bounded.
// False when the program stopped taking it before the end.
[[nodiscard]] Result<bool> feed(QProcess& process, MessageStream& mime, int timeoutSeconds) {
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    for (;;) {
        Result<qsizetype> n = mime.read(piece.data(), piece.size());
        if (!n)
            return tl::unexpected(n.error());
        if (*n == 0)
            return true;
        if (process.write(piece.constData(), *n) != *n)
            return false;
        while (process.bytesToWrite() > 4 * piece.size())
            if (!process.waitForBytesWritten(timeoutSeconds * 1000))
                return false;
    }
}

} // namespace

// The sendmail convention: the message on standard input with local (LF) line
// ends, the envelope sender after -f, the recipients as arguments after "--"
// so that none can be taken for an option; -i keeps a lone "." line as text.
Status sendThroughProgram(const QString& program, MessageStream& mime, const QByteArray& from,
                          const std::vector<MailAddress>& recipients, int timeoutSeconds,
                          const Progress& progress) {
    if (!QFileInfo(program).isAbsolute())
        return fail(QStringLiteral("send"), program,
                    QStringLiteral(
                        "The sendmail program \"%1\" of the mail profile must be given with its full path. "
                        "Nothing was sent.")
                        .arg(program));
    mime.useLineEnds(MessageStream::LineEnds::Lf);
    size_t delivered = 0;
    while (delivered < recipients.size()) {
        const size_t end = std::min(recipients.size(), delivered + kRecipientsPerRun);
        QStringList args = {QStringLiteral("-i"), QStringLiteral("-f"), QString::fromUtf8(from),
                            QStringLiteral("--")};
        for (size_t i = delivered; i < end; ++i)
            args << QString::fromUtf8(recipients[i].envelope);
        QProcess process;
        process.start(program, args);
        const QString already = deliveredSentence(recipients, delivered);
        if (!process.waitForStarted(timeoutSeconds * 1000))
            return fail(QStringLiteral("send"), process.errorString(),
                        QStringLiteral("The sendmail program %1 could not be started: %2. %3")
                            .arg(program, process.errorString(), already));
        mime.rewind();
        const Result<bool> fed = feed(process, mime, timeoutSeconds);
        if (!fed) {
            process.kill();
            process.waitForFinished(1000);
            Error e = fed.error();
            e.userText += u' ' + already;
            return tl::unexpected(e);
        }
        process.closeWriteChannel();
        if (!process.waitForFinished(timeoutSeconds * 1000)) {
            process.kill();
            process.waitForFinished(1000);
            return fail(QStringLiteral("send"), QStringLiteral("timeout"),
                        QStringLiteral("The sendmail program %1 did not finish. %2").arg(program, already));
        }
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            const QString output = outputOf(process);
            return fail(QStringLiteral("send"), output,
                        QStringLiteral("The sendmail program %1 refused the message (exit code %2)%3. %4")
                            .arg(program)
                            .arg(process.exitCode())
                            .arg(output.isEmpty() ? QString() : QStringLiteral(": ") + output, already));
        }
        // A program that ends well without having read the whole message has
        // not sent what was written.
        if (!*fed)
            return fail(QStringLiteral("send"), QStringLiteral("stopped reading"),
                        QStringLiteral("The sendmail program %1 stopped reading the message. %2")
                            .arg(program, already));
        delivered = end;
        report(progress, qint64(delivered), qint64(recipients.size()));
    }
    return {};
}

} // namespace detail

// xdg-email takes the first recipient as a mailto: URI (an address can never
// be read as an option that way), the others with --bcc, and --utf8 says that
// every argument is UTF-8.
Status handToDesktopClient(const QString& program, const OutgoingMessage& message, int timeoutSeconds) {
    auto checked = detail::check(message);
    if (!checked)
        return tl::unexpected(checked.error());
    QStringList args = {QStringLiteral("--utf8")};
    for (size_t i = 1; i < checked->recipients.size(); ++i)
        args << QStringLiteral("--bcc") << checked->recipients[i].address;
    args << QStringLiteral("--subject") << checked->subject;
    // The client writes its own line ends: CRLF handed over would come out as CR CR LF.
    QString body = checked->noteText;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    args << QStringLiteral("--body") << body;
    if (!checked->attachmentPath.isEmpty())
        args << QStringLiteral("--attach") << QFileInfo(checked->attachmentPath).absoluteFilePath();
    args << QStringLiteral("mailto:") + QString::fromUtf8(QUrl::toPercentEncoding(
                                            checked->recipients.front().address, "@!$&'*+=^_`{|}~.-"));

    auto* process = new QProcess;
    process->start(program, args);
    if (!process->waitForStarted(timeoutSeconds * 1000)) {
        const QString why = process->errorString();
        delete process;
        return fail(QStringLiteral("mail client"), why,
                    QStringLiteral("No desktop mail client could be started (%1: %2). Nothing was sent.")
                        .arg(program, why));
    }
    if (!process->waitForFinished(timeoutSeconds * 1000)) {
        // The client keeps its window open; it owns the message now.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return {};
    }
    const int code = process->exitCode();
    const bool normal = process->exitStatus() == QProcess::NormalExit;
    const QString output = detail::outputOf(*process);
    delete process;
    if (normal && code == 0)
        return {};
    // xdg-email: 3 means that no mail client was found. What the program said
    // (often dozens of lines and the whole mailto URL) goes into the detail only.
    if (normal && code == 3)
        return fail(
            QStringLiteral("mail client"), output,
            QStringLiteral("No desktop mail client is set up, so the message could not be handed over. "
                           "Nothing was sent."));
    return fail(
        QStringLiteral("mail client"), output,
        QStringLiteral("The message could not be handed to the desktop mail client: %1 ended with code %2. "
                       "Nothing was sent.")
            .arg(program)
            .arg(code));
}

} // namespace pelnar::mail
