#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The kinds of database a mailing list can come from, in the order of the
// database-type box (a project file stores the index). The item text is
// also the connection string handed to the database component.
struct TDatabaseType {
    enum class NameRule {
        File,      // the database is the chosen file
        Directory, // the database is the folder of the chosen file
        Text,      // not a database: the text table reads the chosen file
        Source,    // a data source name or connection string, not a file
    };
    QString item;          // "dBASE IV;"
    QString buttonCaption; // caption of the database-name button
    int filterEntry;       // entry of the open dialog's filter list, from 1
    NameRule nameRule;
};

namespace DatabaseTypes {

// Index of "Text;" and of the two types that come after it.
constexpr int TextIndex = 19;
constexpr int SQLiteIndex = 20;
constexpr int OdbcIndex = 21;

const std::vector<TDatabaseType> &all();
// The index of an item text; -1 when there is none.
int indexOf(const QString &item);
// The database name for a chosen path by the type's rule: the path itself,
// or its folder (up to the last '/', the root staying "/"; a name without
// '/' gives an empty name; an existing folder is its own database).
QString databaseName(const TDatabaseType &type, const QString &chosenPath);
// The folder part of a path by the rule above.
QString directoryOf(const QString &path);
// The open dialog's filter list in Qt's form, one entry per line of the
// list ("Label (*.a *.b)"), joined by ";;".
QString dialogFilter();

} // namespace DatabaseTypes
