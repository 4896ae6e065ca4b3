#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

struct pg_conn;

namespace pelnar::postgres {

// Rows into one table through COPY ... FROM STDIN, the server's bulk road: the
// rows are sent in blocks of about 256 KB, and the server checks and stores
// them as one statement (inside the caller's transaction when there is one).
// A row is its values in the order of the columns given to start(), each a
// text, a whole number or NULL. A writer that goes without finish() ends the
// COPY with an error, so the server keeps none of its rows.
class CopyWriter {
  public:
    // Text: the server's tab-separated form, every value as text (the server
    // converts it to the column's type). Binary: the server's binary form,
    // texts as UTF-8 and whole numbers as 8-byte integers, for bigint columns.
    enum class Format { Text, Binary };

    // Starts COPY table (columns) FROM STDIN on the connection. The table and
    // column names are the program's own and are quoted as identifiers; what
    // names the operation in errors.
    [[nodiscard]] static Result<CopyWriter> start(pg_conn* connection, const QString& table,
                                                  const QStringList& columns, Format format,
                                                  const QString& what);

    CopyWriter(CopyWriter&& other) noexcept;
    CopyWriter& operator=(CopyWriter&&) = delete;
    ~CopyWriter();

    // The next value of the row being written. A text holding U+0000 is
    // refused by the server (it stores no NUL in a text).
    void add(QStringView text);
    void add(qint64 number);
    void addNull();
    // Ends the row (it must hold one value per column); sends the block when it is full.
    [[nodiscard]] Status endRow();

    // Sends the rest and ends the COPY; the rows the server stored.
    [[nodiscard]] Result<qint64> finish();

    qint64 rows() const { return rows_; }

  private:
    CopyWriter(pg_conn* connection, Format format, int columns, QString what);
    [[nodiscard]] Status flush();
    void abandon(const char* why);

    pg_conn* connection_ = nullptr; // null once finished or abandoned
    Format format_;
    int columns_ = 0;
    int values_ = 0; // values of the current row so far
    qint64 rows_ = 0;
    QByteArray buffer_;
    QString what_;
};

// One text as the text form of COPY writes it: backslash, tab, newline,
// carriage return and the other C escapes the server reads (\b \f \v) as a
// backslash sequence, everything else as its UTF-8 bytes. Appended to out.
void appendTextValue(QByteArray& out, QStringView text);

} // namespace pelnar::postgres
