/*
 * Builds the fixed list of database types once and answers lookups on it: a type's position is the
 * index a project stores, its item text maps back to that position, its name rule turns a chosen
 * path into a database name, and its filter entry counts into the lines that dialogFilter joins.
 * Both lists are positional, so moving a line changes what a stored index or filter entry names.
 */
#include "DatabaseTypes.h"

#include <QFileInfo>

namespace {

using Rule = TDatabaseType::NameRule;

std::vector<TDatabaseType> makeTypes() {
    const auto t = [](const char *item, const char *caption, int filter, Rule rule) {
        return TDatabaseType{QString::fromLatin1(item), QString::fromLatin1(caption), filter, rule};
    };
    // Positions must stay as listed: "Text;" at 19, "SQLite;" at 20 and "ODBC;" at 21 match the
    // constants in the header.
    return {
        t("Access;", "Access Directory", 1, Rule::File),
        t("dBASE 5.0;", "dBase Directory", 2, Rule::Directory),
        t("dBASE III;", "dBase Directory", 2, Rule::Directory),
        t("dBASE IV;", "dBase Directory", 2, Rule::Directory),
        t("Excel 3.0;", "Excel Filename", 3, Rule::File),
        t("Excel 4.0;", "Excel Filename", 3, Rule::File),
        t("Excel 5.0;", "Excel Filename", 3, Rule::File),
        t("Excel 8.0;", "Excel Filename", 3, Rule::File),
        t("FoxPro 2.0;", "FoxPro Directory", 4, Rule::Directory),
        t("FoxPro 2.5;", "FoxPro Directory", 4, Rule::Directory),
        t("FoxPro 2.6;", "FoxPro Directory", 4, Rule::Directory),
        t("FoxPro 3.0;", "FoxPro Directory", 4, Rule::Directory),
        t("FoxPro DBC;", "FoxPro Directory", 4, Rule::Directory),
        t("Lotus WK1;", "Lotus Filename", 5, Rule::Directory),
        t("Lotus WK3;", "Lotus Filename", 5, Rule::Directory),
        t("Lotus WK4;", "Lotus Filename", 5, Rule::Directory),
        t("Paradox 3.x;", "Paradox Directory", 6, Rule::Directory),
        t("Paradox 4.x;", "Paradox Directory", 6, Rule::Directory),
        t("Paradox 5.x;", "Paradox Directory", 6, Rule::Directory),
        t("Text;", "Text Filename", 7, Rule::Text),
        t("SQLite;", "SQLite Filename", 9, Rule::File),
        t("ODBC;", "ODBC Data Source", 8, Rule::Source),
        // After the older types, so that a project's stored index keeps
        // naming the same type.
        t("Excel 12.0 Xml;", "Excel Filename", 10, Rule::File),
        t("OpenDocument Spreadsheet;", "Spreadsheet Filename", 11, Rule::File),
    };
}

} // namespace

namespace DatabaseTypes {

const std::vector<TDatabaseType> &all() {
    // Built on the first call only, and only once even across threads.
    static const std::vector<TDatabaseType> types = makeTypes();
    return types;
}

// Exact, case-sensitive match on the whole item text, so "dbase iv;" or "dBASE IV" without the
// semicolon gives -1.
int indexOf(const QString &item) {
    const auto &types = all();
    for (size_t i = 0; i < types.size(); ++i)
        if (types[i].item == item)
            return int(i);
    return -1;
}

QString directoryOf(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    // "/data/a.dbf" gives "/data", "/a.dbf" gives "/" rather than an empty name, and "a.dbf" gives
    // an empty name; backslashes are not separators.
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString databaseName(const TDatabaseType &type, const QString &chosenPath) {
    // For "dBASE IV;" and "/data/a.dbf" the name is "/data", unless "/data/a.dbf" is itself an
    // existing folder.
    switch (type.nameRule) {
    case Rule::Directory:
        // A folder chosen as such (a project names the folder) is the
        // database itself.
        return QFileInfo(chosenPath).isDir() ? chosenPath : directoryOf(chosenPath);
    // Every other rule keeps the chosen path as it is.
    case Rule::File:
    case Rule::Text:
    case Rule::Source:
        break;
    }
    return chosenPath;
}

QString dialogFilter() {
    // A type's filterEntry n is line n here, counted from 1: SQLite's 9 picks the SQLite line.
    return QStringList{
        QStringLiteral("Microsoft Access (*.mdb) (*.mdb)"),
        QStringLiteral("dBase II, III, IV (*.dbf) (*.dbf)"),
        QStringLiteral("Microsoft Excel (*.xls) (*.xls)"),
        QStringLiteral("Microsoft FoxPro (*.dbf; *.dbc) (*.dbf *.dbc)"),
        QStringLiteral("Lotus (*.wk?) (*.wk?)"),
        QStringLiteral("Paradox (*.db) (*.db)"),
        QStringLiteral("Text (*.txt, *.csv, *.tab, *.asc) (*.txt *.csv *.tab *.asc)"),
        QStringLiteral("All Files (*.*) (*)"),
        QStringLiteral("SQLite (*.sqlite, *.sqlite3, *.db) (*.sqlite *.sqlite3 *.db)"),
        QStringLiteral("Microsoft Excel 2007-365 (*.xlsx, *.xlsm) (*.xlsx *.xlsm)"),
        QStringLiteral("OpenDocument Spreadsheet (*.ods, *.fods) (*.ods *.fods)"),
    }
        .join(QStringLiteral(";;"));
}

} // namespace DatabaseTypes
