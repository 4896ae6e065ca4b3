#pragma once

#include "database/EngineConnection.h"

#include <memory>
#include <sqlite3.h>

namespace pelnar {

// A compiled SQLite statement, finalised when the object goes.
class SqliteStatement final : public EngineStatement {
  public:
    [[nodiscard]] static Result<std::unique_ptr<SqliteStatement>>
    prepare(sqlite3* connection, const QByteArray& sql, const QString& what, bool persistent);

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
    struct Finalize {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    SqliteStatement(sqlite3* connection, sqlite3_stmt* statement, QString what);
    [[nodiscard]] Status check(int rc) const;

    sqlite3* connection_ = nullptr;
    std::unique_ptr<sqlite3_stmt, Finalize> statement_;
    QString what_;
};

} // namespace pelnar
