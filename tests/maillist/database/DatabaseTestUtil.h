#pragma once

#include "maillist/StrGrid.h"
#include "maillist/database/DaoDatabase.h"

#include "utils/TestEnv.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

// Opens database tables the way the Mailing List page does and reads them
// through the fields, as the merge does.
namespace DatabaseTest {

struct Table {
    QStringList fields;
    std::vector<QStringList> rows;
};

inline QString data(const QString &relative) {
    return TestEnv::testDataDir() + QLatin1Char('/') + relative;
}

inline QStringList tableNames(const QString &connect, const QString &database,
                              QStringList *queries = nullptr) {
    TDAODatabase db;
    db.SetDatabaseConnect(connect);
    db.SetDatabaseName(database);
    db.Open();
    if (queries)
        *queries = db.QueryDefs();
    return db.TableDefs();
}

inline Table readAll(TDAODataSet &ds) {
    Table t;
    for (int f = 0; f < ds.FieldCount(); ++f)
        t.fields.append(ds.Field(f)->FieldName());
    for (ds.First(); !ds.Eof(); ds.Next()) {
        QStringList row;
        for (int f = 0; f < ds.FieldCount(); ++f)
            row.append(ds.Field(f)->AsString());
        t.rows.push_back(row);
    }
    return t;
}

// Registers one ODBC driver under `name` in an odbcinst.ini of its own in
// `dir`. unixODBC reads its driver list once per process, so this comes
// before any ODBC call of the test binary. False if the files cannot be
// written.
inline bool useOdbcDriver(const QTemporaryDir &dir, const char *name, const QString &driver) {
    if (!TestEnv::writeFile(dir.filePath(QStringLiteral("odbcinst.ini")),
                            QByteArray("[") + name + "]\nDriver=" + driver.toUtf8() + "\n") ||
        !TestEnv::writeFile(dir.filePath(QStringLiteral("odbc.ini")), ""))
        return false;
    qputenv("ODBCSYSINI", QFile::encodeName(dir.path()));
    qputenv("ODBCINI", QFile::encodeName(dir.filePath(QStringLiteral("odbc.ini"))));
    return true;
}

// Opens a table as the page does, the filter (if any) on.
inline void openTable(TDAODataSet &ds, const QString &connect, const QString &database,
                      const QString &table, const QString &filter = {}) {
    ds.SetDatabaseConnect(connect);
    ds.SetDatabaseName(database);
    ds.SetTableName(table);
    if (!filter.isEmpty()) {
        ds.SetFilter(filter);
        ds.SetFiltered(true);
    }
    ds.Open();
}

// Sets one field of the current record as the grid does, and posts it.
inline void editField(TDataSet &ds, const QString &field, const QString &value) {
    ds.Edit();
    ds.FieldByName(field)->SetAsString(value);
    ds.Post();
}

inline Table open(const QString &connect, const QString &database, const QString &table,
                  const QString &filter = {}) {
    TDAODataSet ds;
    openTable(ds, connect, database, table, filter);
    return readAll(ds);
}

} // namespace DatabaseTest
