#pragma once

#include "database/EngineConnection.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

struct pg_result;

namespace pelnar {

class PostgresConnection;

// One statement prepared on the server under a name of its own (the
// parameters' types are the server's inference from the text). A step runs it
// the first time and reads the whole result, so that a loop over its rows may
// run other statements on the same connection (libpq has one query running
// at a time). Values travel as text: whole numbers in their decimal form,
// which the server reads as whatever type it inferred for the parameter.
class PostgresStatement final : public EngineStatement {
  public:
    PostgresStatement(PostgresConnection& connection, QByteArray name, QByteArray sql, int parameters,
                      QString what);
    ~PostgresStatement() override;

    Status bindText(int index, const QString& text) override;
    Status bindBorrowed(int index, QStringView text) override;
    Status bindUtf8(int index, std::string_view text) override;
    Status bindInteger(int index, qint64 number) override;
    Status bindNull(int index) override;

    Result<bool> step() override;
    void reset() override;
    void clearBindings() override;

    int columns() const override;
    QString columnName(int column) const override;
    bool isNull(int column) const override;
    qint64 integer(int column) const override;
    std::string_view utf8(int column) const override;

    Error error() const override;

  private:
    struct ResultDeleter {
        void operator()(pg_result* r) const;
    };
    using ResultPtr = std::unique_ptr<pg_result, ResultDeleter>;

    [[nodiscard]] Status checkIndex(int index) const;
    [[nodiscard]] Status setText(int index, QStringView text);
    [[nodiscard]] Status setUtf8(int index, QByteArray utf8);
    const pg_result* described() const;

    PostgresConnection& connection_;
    QByteArray name_;
    QByteArray sql_; // with $n parameters, to prepare again in a new session
    int session_;
    QString what_;
    std::vector<QByteArray> values_;
    std::vector<bool> nulls_;
    ResultPtr result_;
    mutable ResultPtr description_; // the result's columns before a step
    int row_ = -1;
    bool done_ = false;
    mutable std::vector<QByteArray> decoded_; // bytea cells of the current row, as bytes
    std::optional<Error> bindError_;          // reported by the next step
};

} // namespace pelnar
