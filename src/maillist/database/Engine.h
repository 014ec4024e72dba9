#pragma once

#include "LegacyReader.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The engine behind the database component: a Qt SQL connection under a
// name of its own (SQLite in memory for legacy files, a SQLite file, or an
// ODBC data source). SQLite connections also hand out the engine's handle,
// through which bulk loading and reading run without a QVariant per value.
class TEngineConnection {
public:
    enum class Kind { Memory, SQLiteFile, Odbc };

    // Throw EDatabaseError with the engine's message when the connection
    // cannot be opened.
    static std::unique_ptr<TEngineConnection> memory();
    static std::unique_ptr<TEngineConnection> sqliteFile(const QString &path);
    static std::unique_ptr<TEngineConnection> odbc(const QString &source);
    ~TEngineConnection();
    TEngineConnection(const TEngineConnection &) = delete;
    TEngineConnection &operator=(const TEngineConnection &) = delete;

    Kind kind() const { return m_kind; }
    QSqlDatabase &db() { return m_db; }
    sqlite3 *handle() const { return m_handle; }
    // Runs one statement on a SQLite connection; EDatabaseError on failure.
    void exec(const QByteArray &sql);
    // The engine's message for the last failure on a SQLite connection.
    QString lastMessage() const;

private:
    TEngineConnection(Kind kind, const QString &driver);
    void open();

    Kind m_kind;
    QString m_name;
    QSqlDatabase m_db;
    sqlite3 *m_handle = nullptr;
};

// Field names as the engine needs them: an empty name becomes "F" and the
// column number (from 1); a repeated name (letter case ignored) gets the
// smallest number suffix (1, 2, ...) that makes it unique.
std::vector<QString> NormaliseFieldNames(const std::vector<QString> &names);

// The declared column type that stores a kind of value so that SQL
// conditions compare it as expected (numbers as numbers, dates as their
// "YYYY-MM-DD" text, logicals as 1 and 0), and the kind read back from a
// declared type.
QByteArray DeclaredType(TValueKind kind);
TValueKind KindOfDeclaredType(const QString &declared);

// Stores a table handed over by a reader into a SQLite connection: one
// CREATE TABLE, then every row through one prepared statement in one
// transaction.
class TEngineSink final : public TTableSink {
public:
    // `tableName`: the name the table gets in the engine (the name the
    // user asked for), whatever the reader calls it.
    TEngineSink(TEngineConnection &connection, QString tableName);
    ~TEngineSink() override;

    void beginTable(const QString &name, const std::vector<TColumn> &columns) override;
    void addRow(const std::vector<QVariant> &values) override;
    void endTable() override;

    // The columns as stored: normalised names and their kinds.
    const std::vector<TColumn> &columns() const { return m_columns; }

private:
    [[noreturn]] void fail();

    TEngineConnection &m_connection;
    QString m_tableName;
    std::vector<TColumn> m_columns;
    sqlite3_stmt *m_insert = nullptr;
    bool m_inTransaction = false;
};

// A SQL identifier in double quotes, for statements this program writes.
QByteArray QuoteIdentifier(const QString &name);
// The text of a result column of a SQLite statement, by the column's kind.
QByteArray ColumnText(sqlite3_stmt *statement, int column, TValueKind kind);
