#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

namespace pelnar::mail::detail {

// A composed message read out piece by piece: the headers and text as GMime
// wrote them, then the attachment in base64, encoded from the file while it
// is read, then the closing boundary. Whatever the attachment's size, only a
// chunk of it is in memory at a time.
class MessageStream {
  public:
    enum class LineEnds { Crlf, Lf };

    // A message without attachment: the bytes themselves.
    explicit MessageStream(QByteArray whole = {});
    // head + base64(attachment) + tail; attachmentBytes is the size that was
    // checked, and the file must still have it when it is read.
    MessageStream(QByteArray head, std::shared_ptr<QFile> attachment, QString attachmentPath,
                  qint64 attachmentBytes, QByteArray tail);

    // The sendmail convention: LF line ends instead of CRLF.
    void useLineEnds(LineEnds ends);

    // What read() gives in all, known before anything is read.
    qint64 size() const;
    // Up to max bytes into out; 0 at the end. Fails when the attachment is no
    // longer the file that was checked (it shrank, grew or cannot be read).
    [[nodiscard]] Result<qsizetype> read(char* out, qsizetype max);
    // Back to the first byte, for a further transaction.
    void rewind();
    // The whole message in memory, for small messages.
    [[nodiscard]] Result<QByteArray> readAll();

  private:
    [[nodiscard]] Status refill();

    QByteArray head_, tail_;
    std::shared_ptr<QFile> attachment_;
    QString attachmentPath_;
    qint64 attachmentBytes_ = 0;
    LineEnds lineEnds_ = LineEnds::Crlf;

    enum class Phase { Head, Attachment, Tail, Done } phase_ = Phase::Head;
    qsizetype position_ = 0; // in head_, chunk_ or tail_
    qint64 fileOffset_ = 0;  // next byte of the attachment to encode
    QByteArray chunk_;       // base64 of the last piece of the file
    int encodeState_ = 0;    // GMime's base64 encoder state between pieces
    quint32 encodeSave_ = 0;
};

// The number of bytes GMime's base64 encoder writes for n bytes of input:
// lines of 76 characters (57 bytes each), each with its line end.
qint64 base64Size(qint64 n, qsizetype lineEndBytes);

} // namespace pelnar::mail::detail
