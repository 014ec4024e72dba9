#pragma once

#include "maillist/DataSet.h"

#include <QString>
#include <QStringList>

#include <memory>

struct sqlite3_stmt;

// The database component: a connection (TDAODatabase) that lists a
// database's tables and queries, and a dataset (TDAODataSet) over one table
// or query. The engine is SQLite through Qt SQL. "SQLite;" opens a SQLite
// file directly, "ODBC;" a data source through unixODBC; every legacy
// format (Access, dBASE, FoxPro, Excel, Lotus, Paradox) is read by its
// reader into an in-memory SQLite database, where the query and its filter
// run. Engine and reader errors are EDatabaseError with the engine's
// message.

class TDAODatabase : public QObject {
    Q_OBJECT
public:
    explicit TDAODatabase(QObject *parent = nullptr);
    ~TDAODatabase() override;

    QString UserName() const { return m_userName; }
    void SetUserName(const QString &name) { m_userName = name; }
    // The database file, the folder of a table file, or (ODBC) the data
    // source; set while closed.
    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name);
    // The connection string: the type's item text ("dBASE IV;"), empty for
    // Access.
    QString DatabaseConnect() const { return m_connect; }
    void SetDatabaseConnect(const QString &connect);

    bool Connected() const { return m_connected; }
    void Open();
    void Close();

    // While open: the names of the tables and of the saved queries, in the
    // database's order.
    QStringList TableDefs() const;
    QStringList QueryDefs() const;

private:
    QString m_userName;
    QString m_databaseName;
    QString m_connect;
    bool m_connected = false;
    QStringList m_tables;
    QStringList m_queries;
};

class TDAODataSet : public TDataSet {
    Q_OBJECT
public:
    enum Option { dsSeeChanges = 1, dsConsistent = 2 };

    explicit TDAODataSet(QObject *parent = nullptr);
    ~TDAODataSet() override;

    int Options() const { return m_options; }
    void SetOptions(int options) { m_options = options; }
    QString DatabaseName() const { return m_databaseName; }
    void SetDatabaseName(const QString &name);
    QString DatabaseConnect() const { return m_connect; }
    void SetDatabaseConnect(const QString &connect);
    QString TableName() const { return m_tableName; }
    void SetTableName(const QString &name);

    // The query that opening runs: "SELECT * FROM [table]", with " WHERE "
    // and the filter text while Filtered is on and the filter is not empty.
    QString SelectText() const;

    // Tables read from a legacy file cannot be written back: edits are
    // refused (the grid shows them read-only). SQLite and ODBC tables are
    // editable and their posts reach the database.
    bool ReadOnly() const;

    bool GetRecordAt(int index, TRecordBuffer &buffer) override;
    bool GetFieldData(const TField *field, QByteArray *dest) const override;
    void SetFieldData(TField *field, const QByteArray &value) override;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    bool IsCursorOpen() const override;
    void InternalInitFieldDefs() override;
    TGetResult GetRecord(TRecordBuffer &buffer, TGetMode mode, bool doCheck) override;
    void InternalFirst() override;
    void InternalLast() override;
    void InternalPost() override;
    void InternalDelete() override;
    void InternalGotoBookmark(const QByteArray &bookmark) override;
    void InternalSetToRecord(const TRecordBuffer &buffer) override;
    int GetRecordCount() const override;
    int GetRecNo() override;
    void InternalSetRecNo(int value) override;

private:
    struct Cursor;
    void openLegacy();
    void openSqlite(bool file);
    void openOdbc();
    void readSqliteRows(sqlite3_stmt *statement, bool withKey);
    void defineFields();
    void fillBuffer(int index, TRecordBuffer &buffer) const;
    void postSqlite();
    void postOdbc();
    void checkWritable() const;
    void InternalInitRecord(TRecordBuffer &buffer) override;

    int m_options = 0;
    QString m_databaseName;
    QString m_connect;
    QString m_tableName;
    std::unique_ptr<Cursor> m_cursor;
    QString m_quoteOpen = QStringLiteral("[");
    QString m_quoteClose = QStringLiteral("]");
};
