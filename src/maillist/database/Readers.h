#pragma once

#include "LegacyReader.h"

#include <QString>
#include <QStringList>

#include <memory>

// The readers of the database component besides the spreadsheet ones, and
// the choice of a reader by connection string.

std::unique_ptr<TLegacyReader> MakeDbfReader();       // .dbf tables in a folder
std::unique_ptr<TLegacyReader> MakeFoxProDbcReader(); // the tables a .dbc lists
std::unique_ptr<TLegacyReader> MakeParadoxReader();   // .db tables in a folder
std::unique_ptr<TLegacyReader> MakeAccessReader();    // an .mdb file

// The reader of a legacy connection string ("dBASE IV;", empty for Access);
// null for "SQLite;", "ODBC;" and strings no reader knows.
std::unique_ptr<TLegacyReader> MakeReaderFor(const QString &connect);

namespace TableFiles {

// The base names of the files in a folder whose extension (without the
// dot, any letter case) is one of `extensions`, sorted without letter case.
QStringList baseNames(const QString &folder, const QStringList &extensions);
// The file of a table in a folder: the first file whose base name equals
// `table` (any letter case) with one of the extensions; empty when none.
QString find(const QString &folder, const QString &table, const QStringList &extensions);
// A file in the same folder as `path` with the same base name and another
// extension (any letter case); empty when none.
QString sibling(const QString &path, const QStringList &extensions);
// The folder must exist: a clear error otherwise.
void requireFolder(const QString &folder);

} // namespace TableFiles

// Readers of formats with saved queries (Access) also give a query's SQL,
// which the engine runs over the database's tables.
class TQuerySource {
public:
    virtual ~TQuerySource() = default;
    virtual QString querySql(const QString &databaseName, const QString &query) = 0;
};
