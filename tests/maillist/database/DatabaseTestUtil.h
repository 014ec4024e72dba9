#pragma once

#include "maillist/StrGrid.h"
#include "maillist/database/DaoDatabase.h"

#include "utils/TestEnv.h"

#include <QStringList>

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

inline Table open(const QString &connect, const QString &database, const QString &table,
                  const QString &filter = {}) {
    TDAODataSet ds;
    ds.SetDatabaseConnect(connect);
    ds.SetDatabaseName(database);
    ds.SetTableName(table);
    if (!filter.isEmpty()) {
        ds.SetFilter(filter);
        ds.SetFiltered(true);
    }
    ds.Open();
    return readAll(ds);
}

} // namespace DatabaseTest
