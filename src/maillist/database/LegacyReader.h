#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <vector>

// A reader of a legacy database or spreadsheet format hands each table to
// a sink as its field names and rows of typed values; the database
// component stores them in its engine. Readers throw EDatabaseError with a
// clear message (naming the file) for a file they cannot read, and never
// trust sizes declared inside a file.

// How a column's values are shown as text. Variant: each value by its own
// type (spreadsheet columns).
enum class TValueKind {
    Text,
    Integer,
    Real,
    Currency,
    Date,
    DateTime,
    Time,
    Logical,
    Memo,
    Variant
};

struct TColumn {
    QString name; // as the file gives it; the component makes names unique
    TValueKind kind = TValueKind::Text;
};

class TTableSink {
public:
    virtual ~TTableSink() = default;
    virtual void beginTable(const QString &name, const std::vector<TColumn> &columns) = 0;
    // One value per column. A null QVariant is a null value; otherwise
    // QString or UTF-8 QByteArray (text, memo), qlonglong (integers), double
    // (reals, currency, spreadsheet numbers), QDate, QDateTime, QTime or
    // bool. A QByteArray may point into the reader's buffer: it is valid
    // only during the call, so a sink copies what it keeps.
    virtual void addRow(const std::vector<QVariant> &values) = 0;
    // A reader that knows how many rows follow (at most; never more than
    // the file can hold) says so before the first, so the sink can make
    // room for them at once.
    virtual void expectRows(qint64 rows) { Q_UNUSED(rows); }
    virtual void endTable() = 0;
};

class TLegacyReader {
public:
    virtual ~TLegacyReader() = default;
    // The tables of a database (a file or a folder, by the type's rule), in
    // the database's order.
    virtual QStringList tableNames(const QString &databaseName) = 0;
    // Saved queries, where the format has them.
    virtual QStringList queryNames(const QString &databaseName) {
        Q_UNUSED(databaseName);
        return {};
    }
    // The listed table that another name of it stands for (a FoxPro
    // container's own name for a table listed by its file's name); empty
    // when the name is none.
    virtual QString listedTableFor(const QString &databaseName, const QString &name) {
        Q_UNUSED(databaseName);
        Q_UNUSED(name);
        return {};
    }
    virtual void readTable(const QString &databaseName, const QString &table, TTableSink &sink) = 0;
};

// Readers of the spreadsheet formats. Each sheet is a table: its first
// non-empty row gives the field names, the rows after it the records;
// wholly empty rows and columns are dropped. Declared sheet sizes are not
// trusted.
std::unique_ptr<TLegacyReader> MakeExcelReader(); // .xls, BIFF2 to BIFF8
// .wk1, .wk3 and .wk4 files in a folder; given a version ("wk4"), that
// version's files only.
std::unique_ptr<TLegacyReader> MakeLotusReader(const QString &version = {});
// Zipped XML workbooks, values as their cells show them.
std::unique_ptr<TLegacyReader> MakeXlsxReader(); // .xlsx, .xlsm
std::unique_ptr<TLegacyReader> MakeOdsReader();  // .ods, flat .fods
