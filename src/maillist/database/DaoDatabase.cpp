/*
 * Gives databases and their tables the dataset interface over four kinds of source, chosen by the
 * connect text: files read by legacy readers, SQLite files, ODBC data sources, and text lists,
 * which are refused. TDAODatabase only lists the table and query names of a source. TDAODataSet
 * reads the whole result of SelectText into a TRowStore at open, so navigation, bookmarks and
 * field reads all work from memory. InternalOpen runs the source's open before defineFields, which
 * builds field definitions from the names, kinds and largest text sizes the open collected. Tables
 * of a SQLite file or an ODBC source stay editable: posts and deletes reach the engine first and
 * then change the stored row.
 */
#include "DaoDatabase.h"

#include "DatabaseTypes.h"
#include "Engine.h"
#include "Readers.h"
#include "RowStore.h"
#include "ValueText.h"

#include "maillist/TextTable.h"

#include <QDate>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>

#include <sqlite3.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

enum class Source { Legacy, SQLite, Odbc, Text };

// After trimming, only the exact texts "SQLite;", "ODBC;" and "Text;", in that case, pick those
// sources; any other text, the empty one included, goes to the legacy readers.
Source sourceOf(const QString &connect) {
    const QString c = connect.trimmed();
    if (c == QLatin1String("SQLite;"))
        return Source::SQLite;
    if (c == QLatin1String("ODBC;"))
        return Source::Odbc;
    if (c == QLatin1String("Text;"))
        return Source::Text;
    return Source::Legacy;
}

// Throws when MakeReaderFor has no reader for the connect text, so callers always get a non-null
// reader.
std::unique_ptr<TLegacyReader> readerFor(const QString &connect) {
    std::unique_ptr<TLegacyReader> reader = MakeReaderFor(connect);
    if (!reader)
        throw EDatabaseError(QStringLiteral("Unknown database type '%1'").arg(connect));
    return reader;
}

// Returns the first name equal to name ignoring case, in the list's own spelling; empty when none
// matches.
QString findName(const QStringList &names, const QString &name) {
    for (const QString &n : names)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}

[[noreturn]] void textIsNoDatabase() {
    throw EDatabaseError(
        QStringLiteral("Text lists are read by the text table, not as a database"));
}

// Currency is kept as a float field; Text and Variant become string fields.
TFieldType fieldTypeOf(TValueKind kind) {
    switch (kind) {
    case TValueKind::Integer:
        return TFieldType::ftInteger;
    case TValueKind::Real:
    case TValueKind::Currency:
        return TFieldType::ftFloat;
    case TValueKind::Date:
    case TValueKind::DateTime:
    case TValueKind::Time:
        return TFieldType::ftDateTime;
    case TValueKind::Logical:
        return TFieldType::ftBoolean;
    case TValueKind::Memo:
        return TFieldType::ftMemo;
    case TValueKind::Text:
    case TValueKind::Variant:
        break;
    }
    return TFieldType::ftString;
}

// Types not listed here, such as QByteArray, become Variant and so string fields.
TValueKind kindOfMetaType(int type) {
    switch (type) {
    case QMetaType::Bool:
        return TValueKind::Logical;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return TValueKind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return TValueKind::Real;
    case QMetaType::QDate:
        return TValueKind::Date;
    case QMetaType::QDateTime:
        return TValueKind::DateTime;
    case QMetaType::QTime:
        return TValueKind::Time;
    case QMetaType::QString:
        return TValueKind::Text;
    default:
        return TValueKind::Variant;
    }
}

// Without a condition the query is every record in table order: the rows
// go straight into the cursor, as the engine would give them back (same
// names, same texts), without a copy in the engine.
class TRowSink final : public TTableSink {
public:
    // The sink writes through references into the cursor's vectors and row store, so it must not
    // outlive the cursor.
    TRowSink(std::vector<QString> &names, std::vector<TValueKind> &kinds, std::vector<int> &sizes,
             TRowStore &rows)
        : m_names(names), m_kinds(kinds), m_sizes(sizes), m_rows(rows) {}

    // Names are trimmed and then passed through NormaliseFieldNames; sizes start at 0 and grow
    // with each row. A table with no columns gets a single Variant column "F1", so the dataset
    // still has one field.
    void beginTable(const QString &, const std::vector<TColumn> &columns) override {
        std::vector<QString> names;
        names.reserve(columns.size());
        for (const TColumn &c : columns)
            names.push_back(c.name.trimmed());
        m_names = NormaliseFieldNames(names);
        m_kinds.clear();
        for (const TColumn &c : columns)
            m_kinds.push_back(c.kind);
        m_sizes.assign(columns.size(), 0);
        if (columns.empty()) {
            m_names = {QStringLiteral("F1")};
            m_kinds = {TValueKind::Variant};
            m_sizes = {0};
        }
    }
    // Values past the column count are ignored, and a row with fewer values than columns stores
    // fewer values; fillBuffer pads it back to the column count. Each row is appended with key 0.
    void addRow(const std::vector<QVariant> &values) override {
        m_rows.beginRecord();
        for (size_t i = 0; i < m_kinds.size(); ++i)
            m_sizes[i] =
                std::max(m_sizes[i], i < values.size() ? int(add(values[i], m_kinds[i])) : 0);
        m_rows.commitRecord(m_rows.size(), 0);
    }
    // The store reserves by an int, so larger hints are clamped.
    void expectRows(qint64 rows) override {
        m_rows.reserve(qsizetype(std::min<qint64>(rows, std::numeric_limits<int>::max())));
    }
    void endTable() override {}

private:
    // The value's text (ValueText's rules) into the record; the common
    // types without a QString in between. Returns the text's size.
    qsizetype add(const QVariant &v, TValueKind kind) {
        char buffer[32];
        const void *data = v.constData();
        // A null value of any type is stored as null with size 0.
        switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            m_rows.addValue(nullptr, 0);
            return 0;
        case QMetaType::LongLong:
            // Logicals skip the fast paths and go through ValueText::format at the end, as do all
            // types not listed.
            if (kind != TValueKind::Logical) {
                // 1234 gives the 4 characters "1234"; 32 bytes hold any 64-bit integer.
                const auto r = std::to_chars(buffer, buffer + sizeof buffer,
                                             *static_cast<const qlonglong *>(data));
                m_rows.addValue(buffer, r.ptr - buffer);
                return r.ptr - buffer;
            }
            break;
        case QMetaType::QString: {
            QStringView text(*static_cast<const QString *>(data));
            // Only text columns lose trailing spaces; the size returned counts UTF-16 units.
            if (kind == TValueKind::Text)
                while (!text.isEmpty() && text.back() == QLatin1Char(' '))
                    text.chop(1);
            m_rows.addText(text);
            return text.size();
        }
        case QMetaType::Double:
            if (kind != TValueKind::Logical) {
                char text[ValueText::kNumberSize];
                const int n = ValueText::number(*static_cast<const double *>(data), text);
                m_rows.addValue(text, n);
                return n;
            }
            break;
        case QMetaType::QByteArray: {
            // UTF-8 already.
            const QByteArray &bytes = *static_cast<const QByteArray *>(data);
            qsizetype n = bytes.size();
            if (kind == TValueKind::Text)
                while (n > 0 && bytes[n - 1] == ' ')
                    --n;
            m_rows.addValue(bytes.constData(), n);
            // The size counts characters, not bytes: "né" in UTF-8 is 3 bytes with one
            // continuation byte, so it counts 2.
            qsizetype characters = n; // UTF-8: continuation bytes add none
            for (qsizetype i = 0; i < n; ++i)
                characters -= (uchar(bytes[i]) & 0xC0) == 0x80;
            return characters;
        }
        case QMetaType::QDate: {
            int y = 0, m = 0, d = 0;
            static_cast<const QDate *>(data)->getDate(&y, &m, &d);
            // Years 1 to 9999 are written as four zero-padded digits, so year 987 gives "0987";
            // any other year goes through ValueText::format.
            if (y >= 1 && y <= 9999) {
                const char text[10] = {char('0' + y / 1000),
                                       char('0' + y / 100 % 10),
                                       char('0' + y / 10 % 10),
                                       char('0' + y % 10),
                                       '-',
                                       char('0' + m / 10),
                                       char('0' + m % 10),
                                       '-',
                                       char('0' + d / 10),
                                       char('0' + d % 10)};
                m_rows.addValue(text, 10);
                return 10;
            }
            break;
        }
        default:
            break;
        }
        // On this path the size is the UTF-8 byte count.
        const QByteArray text = ValueText::format(v, kind).toUtf8();
        m_rows.addValue(text);
        return text.size();
    }

    std::vector<QString> &m_names;
    std::vector<TValueKind> &m_kinds;
    std::vector<int> &m_sizes;
    TRowStore &m_rows;
};

} // namespace

// ---- TDAODatabase ---------------------------------------------------------

TDAODatabase::TDAODatabase(QObject *parent) : QObject(parent) {}
TDAODatabase::~TDAODatabase() = default;

void TDAODatabase::SetDatabaseName(const QString &name) {
    m_databaseName = name;
}

void TDAODatabase::SetDatabaseConnect(const QString &connect) {
    m_connect = connect;
}

// A second Open while connected does nothing. The names are stored only after the source was read
// in full, so a throw leaves the object closed with no names.
void TDAODatabase::Open() {
    if (m_connected)
        return;
    QStringList tables;
    QStringList queries;
    switch (sourceOf(m_connect)) {
    case Source::Legacy: {
        // The reader, like the connections below, lives only for this call; only the names are
        // kept.
        const std::unique_ptr<TLegacyReader> reader = readerFor(m_connect);
        tables = reader->tableNames(m_databaseName);
        queries = reader->queryNames(m_databaseName);
        break;
    }
    case Source::SQLite: {
        const auto connection = TEngineConnection::sqliteFile(m_databaseName);
        sqlite3_stmt *list = nullptr;
        // Lists tables and views in sqlite_master's rowid order, leaving out names that start with
        // sqlite_; the backslash escapes the underscore so LIKE does not treat it as a wildcard.
        const char *sql = "SELECT type, name FROM sqlite_master WHERE type IN ('table', 'view') "
                          "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid";
        if (sqlite3_prepare_v2(connection->handle(), sql, -1, &list, nullptr) != SQLITE_OK)
            throw EDatabaseError(connection->lastMessage());
        while (sqlite3_step(list) == SQLITE_ROW) {
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(list, 1)));
            // Views are listed as queries, the same place saved queries of other sources go.
            const bool view =
                qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(list, 0)), "view") == 0;
            (view ? queries : tables).append(name);
        }
        sqlite3_finalize(list);
        break;
    }
    case Source::Odbc: {
        const auto connection = TEngineConnection::odbc(m_databaseName);
        // Views of the data source count as its queries.
        tables = connection->db().tables(QSql::Tables);
        queries = connection->db().tables(QSql::Views);
        break;
    }
    case Source::Text:
        // textIsNoDatabase throws, so no case falls through to the assignments.
        textIsNoDatabase();
    }
    m_tables = tables;
    m_queries = queries;
    m_connected = true;
}

// Only forgets the names; no connection is held between Open and Close.
void TDAODatabase::Close() {
    m_connected = false;
    m_tables.clear();
    m_queries.clear();
}

QStringList TDAODatabase::TableDefs() const {
    return m_tables;
}

QStringList TDAODatabase::QueryDefs() const {
    return m_queries;
}

// ---- TDAODataSet ----------------------------------------------------------

struct TDAODataSet::Cursor {
    Source source = Source::Legacy;
    std::unique_ptr<TEngineConnection> connection; // kept only for editable tables
    std::vector<QString> names;
    std::vector<TValueKind> kinds;
    std::vector<int> sizes;
    // All rows of the result as UTF-8 texts, one record per row. Each record has an id, used for
    // bookmarks, and a key, which is the SQLite row id or 0.
    TRowStore rows;
    // Index of the current row: -1 before the first row, the row count after the last.
    int current = -1;
    bool editable = false;
    QString table;               // the table edits go to
    std::vector<int> keyColumns; // ODBC: the primary key, by column
};

TDAODataSet::TDAODataSet(QObject *parent) : TDataSet(parent) {}

TDAODataSet::~TDAODataSet() {
    CloseOnDestruction();
}

void TDAODataSet::SetDatabaseName(const QString &name) {
    m_databaseName = name;
}

void TDAODataSet::SetDatabaseConnect(const QString &connect) {
    m_connect = connect;
}

void TDAODataSet::SetTableName(const QString &name) {
    m_tableName = name;
}

// The table name goes between the current quote characters. The filter is appended as SQL exactly
// as given, and only when Filtered is set and Filter is not empty: table People with filter "Age >
// 30" gives "SELECT * FROM [People] WHERE Age > 30".
QString TDAODataSet::SelectText() const {
    QString sql = QStringLiteral("SELECT * FROM ") + m_quoteOpen + m_tableName + m_quoteClose;
    if (Filtered() && !Filter().isEmpty())
        sql += QStringLiteral(" WHERE ") + Filter();
    return sql;
}

// Before an open the answer comes from the connect text alone, since only SQLite and ODBC sources
// may be written; once open, it is whether the open found an editable table.
bool TDAODataSet::ReadOnly() const {
    if (m_cursor)
        return !m_cursor->editable;
    const Source source = sourceOf(m_connect);
    return source != Source::SQLite && source != Source::Odbc;
}

// Called before any edit starts and again before a post or delete, so a read-only table refuses
// the first change.
void TDAODataSet::checkWritable() const {
    if (!m_cursor || !m_cursor->editable)
        throw EDatabaseError(
            QStringLiteral("The table '%1' is read-only: tables of this database type cannot be "
                           "changed here")
                .arg(m_tableName));
}

void TDAODataSet::InternalOpen() {
    if (m_tableName.isEmpty())
        throw EDatabaseError(QStringLiteral("Missing TableName property"));
    m_cursor = std::make_unique<Cursor>();
    m_cursor->source = sourceOf(m_connect);
    // Brackets are the default quoting; openOdbc may replace them before it builds its SELECT.
    m_quoteOpen = QStringLiteral("[");
    m_quoteClose = QStringLiteral("]");
    switch (m_cursor->source) {
    case Source::Legacy:
        openLegacy();
        break;
    case Source::SQLite:
        openSqlite(true);
        break;
    case Source::Odbc:
        openOdbc();
        break;
    case Source::Text:
        textIsNoDatabase();
    }
    // defineFields reads the names, kinds and sizes the open just collected, so it must come after
    // the switch.
    defineFields();
    m_cursor->current = -1;
}

// Looks for the table among the reader's names, then by the "$" rule, then through listedTableFor;
// when none of these finds one, it looks for a saved query.
void TDAODataSet::openLegacy() {
    const std::unique_ptr<TLegacyReader> reader = readerFor(m_connect);
    const QStringList tables = reader->tableNames(m_databaseName);
    QString table = findName(tables, m_tableName);
    // Sheets of a workbook are named "Name$" in project files.
    if (table.isEmpty() && m_tableName.endsWith(QLatin1Char('$')))
        table = findName(tables, m_tableName.chopped(1));
    if (table.isEmpty())
        table = reader->listedTableFor(m_databaseName, m_tableName);
    // A plain table with no filter is streamed straight into the rows; a filter or a query needs
    // the in-memory engine to run SQL.
    if (!table.isEmpty() && (!Filtered() || Filter().isEmpty())) {
        TRowSink sink(m_cursor->names, m_cursor->kinds, m_cursor->sizes, m_cursor->rows);
        reader->readTable(m_databaseName, table, sink);
        return;
    }
    auto connection = TEngineConnection::memory();
    if (!table.isEmpty()) {
        // The table is loaded under m_tableName, the name SelectText selects from, whatever
        // spelling the file used.
        TEngineSink sink(*connection, m_tableName);
        reader->readTable(m_databaseName, table, sink);
    } else {
        const QString query = findName(reader->queryNames(m_databaseName), m_tableName);
        auto *source = dynamic_cast<TQuerySource *>(reader.get());
        // This also throws when the reader cannot rebuild its queries as SQL.
        if (query.isEmpty() || !source)
            throw EDatabaseError(QStringLiteral("Could not find table or query '%1' in '%2'")
                                     .arg(m_tableName, m_databaseName));
        const QString sql = source->querySql(m_databaseName, query);
        // A saved query may read any of the tables: all of them are loaded.
        for (const QString &t : tables) {
            TEngineSink sink(*connection, t);
            reader->readTable(m_databaseName, t, sink);
        }
        try {
            // The view is named m_tableName, so the SELECT that SelectText builds reads from it,
            // filter included.
            connection->exec("CREATE VIEW " + QuoteIdentifier(m_tableName) + " AS " + sql.toUtf8());
        } catch (const EDatabaseError &e) {
            throw EDatabaseError(
                QStringLiteral("The query '%1' cannot be run: %2").arg(query, e.message()));
        }
    }
    m_cursor->connection = std::move(connection);
    // With file false, the read uses the in-memory connection, asks for no row ids, and leaves the
    // result read-only.
    openSqlite(false);
    // What was read stays in the rows; the engine's copy is not needed.
    m_cursor->connection.reset();
}

void TDAODataSet::openSqlite(bool file) {
    Cursor &c = *m_cursor;
    if (file)
        c.connection = TEngineConnection::sqliteFile(m_databaseName);
    sqlite3 *db = c.connection->handle();
    sqlite3_stmt *statement = nullptr;
    bool withKey = false;
    if (file) {
        // A real table is editable: its rows are found again by row id.
        sqlite3_stmt *type = nullptr;
        const QByteArray name = m_tableName.toUtf8();
        // The lookup ignores case and c.table takes the stored spelling; views do not match, so
        // they stay read-only.
        if (sqlite3_prepare_v2(db,
                               "SELECT name FROM sqlite_master WHERE type = 'table' AND "
                               "name = ?1 COLLATE NOCASE",
                               -1, &type, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(type, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(type) == SQLITE_ROW) {
                c.table =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(type, 0)));
                // Replaces the first 14 characters of SelectText, "SELECT * FROM ": "SELECT * FROM
                // [People] WHERE x > 1" becomes "SELECT _rowid_, * FROM [People] WHERE x > 1", and
                // the filter still applies.
                const QByteArray keyed = "SELECT _rowid_, * FROM " +
                                         SelectText().toUtf8().mid(int(strlen("SELECT * FROM ")));
                // If this fails, for example on a table declared WITHOUT ROWID, the plain query
                // below is used and the table is not editable.
                withKey = sqlite3_prepare_v2(db, keyed.constData(), int(keyed.size()), &statement,
                                             nullptr) == SQLITE_OK;
            }
            sqlite3_finalize(type);
        }
    }
    if (!withKey) {
        const QByteArray sql = SelectText().toUtf8();
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) !=
            SQLITE_OK) {
            const QString message = c.connection->lastMessage();
            sqlite3_finalize(statement);
            throw EDatabaseError(message);
        }
    }
    // The statement is finalized on every path, including a throw during the read.
    try {
        readSqliteRows(statement, withKey);
    } catch (...) {
        sqlite3_finalize(statement);
        throw;
    }
    sqlite3_finalize(statement);
    // Only a table read together with its row ids is editable; otherwise a file connection is no
    // longer needed after the read and is closed.
    c.editable = withKey;
    if (!withKey && file)
        c.connection.reset();
}

// Reads every row of the prepared statement into the cursor. With a key, column 0 is the row id:
// it is left out of the field names and stored as the record's key instead.
void TDAODataSet::readSqliteRows(sqlite3_stmt *statement, bool withKey) {
    Cursor &c = *m_cursor;
    const int first = withKey ? 1 : 0;
    const int count = sqlite3_column_count(statement) - first;
    c.names.clear();
    c.kinds.clear();
    for (int i = 0; i < count; ++i) {
        c.names.push_back(QString::fromUtf8(sqlite3_column_name(statement, first + i)));
        // A column computed by an expression has no declared type and becomes Variant.
        const char *declared = sqlite3_column_decltype(statement, first + i);
        c.kinds.push_back(declared ? KindOfDeclaredType(QString::fromUtf8(declared))
                                   : TValueKind::Variant);
    }
    c.sizes.assign(size_t(count), 0);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        c.rows.beginRecord();
        for (int i = 0; i < count; ++i) {
            const QByteArray text = ColumnText(statement, first + i, c.kinds[size_t(i)]);
            // Sizes are the longest text per column in UTF-8 bytes.
            c.sizes[size_t(i)] = std::max(c.sizes[size_t(i)], int(text.size()));
            c.rows.addValue(text);
        }
        // Records are appended, with the row id as key, or 0 when there is none.
        c.rows.commitRecord(c.rows.size(), withKey ? sqlite3_column_int64(statement, 0) : 0);
    }
    // Anything other than SQLITE_DONE stops the read with the engine's message; the caller
    // finalizes the statement.
    if (rc != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))));
}

// Reads the whole query result, then makes the cursor editable when m_tableName names a table of
// the source; views are not tables here.
void TDAODataSet::openOdbc() {
    Cursor &c = *m_cursor;
    c.connection = TEngineConnection::odbc(m_databaseName);
    QSqlDatabase &db = c.connection->db();
    // Servers quote names their own way; brackets are Jet's and SQLite's.
    const QString quoted =
        db.driver()->escapeIdentifier(QStringLiteral("x"), QSqlDriver::TableName);
    if (quoted.size() == 3) {
        m_quoteOpen = quoted.left(1);
        m_quoteClose = quoted.right(1);
    }
    QSqlQuery query(db);
    // Forward-only, since every row is read once, in order.
    query.setForwardOnly(true);
    if (!query.exec(SelectText())) {
        const QSqlError error = query.lastError();
        // The server's own message is used when it has one.
        throw EDatabaseError(error.databaseText().isEmpty() ? error.text() : error.databaseText());
    }
    const QSqlRecord record = query.record();
    const int count = record.count();
    for (int i = 0; i < count; ++i) {
        c.names.push_back(record.fieldName(i));
        c.kinds.push_back(kindOfMetaType(record.field(i).metaType().id()));
    }
    c.sizes.assign(size_t(count), 0);
    while (query.next()) {
        c.rows.beginRecord();
        for (int i = 0; i < count; ++i) {
            const QByteArray text = ValueText::format(query.value(i), c.kinds[size_t(i)]).toUtf8();
            c.sizes[size_t(i)] = std::max(c.sizes[size_t(i)], int(text.size()));
            c.rows.addValue(text);
        }
        c.rows.commitRecord(c.rows.size(), 0);
    }
    // An error during next() ends the loop just as the last row does; this check tells the two
    // apart.
    if (query.lastError().isValid())
        throw EDatabaseError(query.lastError().text());
    // Edits need the table itself; its primary key finds a row again.
    const QString table = findName(db.tables(QSql::Tables), m_tableName);
    if (!table.isEmpty()) {
        c.table = table;
        c.editable = true;
        // Key fields are matched to result columns by name ignoring case, in key order. A key
        // field missing from the result adds nothing, and with no key, edits match on all the
        // values.
        const QSqlIndex key = db.primaryIndex(table);
        for (int k = 0; k < key.count(); ++k)
            for (int i = 0; i < count; ++i)
                if (c.names[size_t(i)].compare(key.fieldName(k), Qt::CaseInsensitive) == 0)
                    c.keyColumns.push_back(i);
    }
}

// Field numbers run from 1 in column order; a column whose values were all empty still gets size
// 1.
void TDAODataSet::defineFields() {
    Cursor &c = *m_cursor;
    std::vector<TFieldDef> &defs = FieldDefsRef();
    defs.clear();
    for (size_t i = 0; i < c.names.size(); ++i) {
        TFieldDef def;
        def.Name = c.names[i];
        def.DataType = fieldTypeOf(c.kinds[i]);
        def.Size = std::max(c.sizes[i], 1);
        def.FieldNo = int(i) + 1;
        defs.push_back(def);
    }
    CreateFields();
}

void TDAODataSet::InternalInitFieldDefs() {}

// Drops the rows together with any kept connection, which ends the engine link of an editable
// table.
void TDAODataSet::InternalClose() {
    m_cursor.reset();
    FieldDefsRef().clear();
}

bool TDAODataSet::IsCursorOpen() const {
    return m_cursor != nullptr;
}

int TDAODataSet::GetRecordCount() const {
    return m_cursor ? m_cursor->rows.size() : 0;
}

// Rows shorter than the column count (see TRowSink) are padded with empty values. The bookmark
// holds the store's row id, not the engine key.
void TDAODataSet::fillBuffer(int index, TRecordBuffer &buffer) const {
    m_cursor->rows.read(index, buffer.values);
    buffer.values.resize(m_cursor->names.size());
    buffer.bookmark = RowIdBookmark(m_cursor->rows.id(index));
    buffer.flag = TBookmarkFlag::bfCurrent;
}

// StepIndexCursor moves current according to mode and reports the result; the buffer is filled
// only on grOK.
TGetResult TDAODataSet::GetRecord(TRecordBuffer &buffer, TGetMode mode, bool doCheck) {
    int &current = m_cursor->current;
    const TGetResult result = StepIndexCursor(current, GetRecordCount(), mode, doCheck);
    if (result == TGetResult::grOK)
        fillBuffer(current, buffer);
    return result;
}

// Reads by index without moving the cursor; an index out of range gives false.
bool TDAODataSet::GetRecordAt(int index, TRecordBuffer &buffer) {
    if (index < 0 || index >= GetRecordCount())
        return false;
    fillBuffer(index, buffer);
    return true;
}

bool TDAODataSet::GetFieldData(const TField *field, QByteArray *dest) const {
    return TDataSet::GetFieldData(field, dest);
}

// A change to a read-only table is refused before it reaches the buffer.
void TDAODataSet::SetFieldData(TField *field, const QByteArray &value) {
    checkWritable();
    TDataSet::SetFieldData(field, value);
}

// An insert or append on a read-only table fails here, before a new record is set up.
void TDAODataSet::InternalInitRecord(TRecordBuffer &buffer) {
    checkWritable();
    TDataSet::InternalInitRecord(buffer);
}

void TDAODataSet::InternalFirst() {
    if (m_cursor)
        m_cursor->current = -1;
}

// One past the last row, so the next step backward lands on the last row.
void TDAODataSet::InternalLast() {
    if (m_cursor)
        m_cursor->current = GetRecordCount();
}

// Searches by the store's row id; an id that is not found is reported through DatabaseError as
// "Bookmark not found".
void TDAODataSet::InternalGotoBookmark(const QByteArray &bookmark) {
    const int index = m_cursor ? m_cursor->rows.findId(BookmarkRowId(bookmark)) : -1;
    if (index < 0)
        DatabaseError(QStringLiteral("Bookmark not found"));
    m_cursor->current = index;
}

// When the current row already carries the buffer's id, the search is skipped.
void TDAODataSet::InternalSetToRecord(const TRecordBuffer &buffer) {
    const int id = BookmarkRowId(buffer.bookmark);
    const int current = m_cursor ? m_cursor->current : -1;
    if (current >= 0 && current < GetRecordCount() && m_cursor->rows.id(current) == id)
        return;
    InternalGotoBookmark(buffer.bookmark);
}

// Record numbers start at 1. Before the first row of a non-empty set it reports 1, and an empty
// set reports 0.
int TDAODataSet::GetRecNo() {
    if (!m_cursor)
        return 0;
    if (m_cursor->current == -1 && GetRecordCount() > 0)
        return 1;
    return m_cursor->current + 1;
}

// Numbers outside 1 to the row count are ignored, leaving the cursor where it was.
void TDAODataSet::InternalSetRecNo(int value) {
    if (m_cursor && value >= 1 && value <= GetRecordCount())
        m_cursor->current = value - 1;
}

namespace {

// The engine value for a text typed into the grid: logicals back to 1/0,
// an emptied value as null (text keeps an empty text).
QVariant engineValue(const QByteArray &text, TValueKind kind) {
    // An emptied text field binds '', while an emptied number binds NULL.
    if (text.isEmpty())
        return kind == TValueKind::Text || kind == TValueKind::Memo || kind == TValueKind::Variant
                   ? QVariant(QString(QLatin1String("")))
                   : QVariant();
    const QString value = QString::fromUtf8(text);
    if (kind == TValueKind::Logical) {
        // Case and surrounding spaces are ignored, so " Yes " gives 1. Any other text, numbers
        // included, goes to the engine as a string.
        const QString v = value.trimmed().toLower();
        if (v == QLatin1String("true") || v == QLatin1String("yes") || v == QLatin1String("1"))
            return qlonglong(1);
        if (v == QLatin1String("false") || v == QLatin1String("no") || v == QLatin1String("0"))
            return qlonglong(0);
    }
    return value;
}

// Only 64-bit integers (the logicals from engineValue) bind as numbers and everything else binds
// as text; SQLITE_TRANSIENT makes SQLite copy the bytes before utf8 goes out of scope.
void bindSqlite(sqlite3_stmt *statement, int at, const QVariant &value) {
    if (value.isNull()) {
        sqlite3_bind_null(statement, at);
    } else if (value.typeId() == QMetaType::LongLong) {
        sqlite3_bind_int64(statement, at, value.toLongLong());
    } else {
        const QByteArray utf8 = value.toString().toUtf8();
        sqlite3_bind_text(statement, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
}

} // namespace

// Only SQLite and ODBC cursors can be editable, so any cursor past checkWritable that is not
// SQLite is ODBC.
void TDAODataSet::InternalPost() {
    checkWritable();
    if (m_cursor->source == Source::SQLite)
        postSqlite();
    else
        postOdbc();
}

// Writes the active buffer to the table by row id, then reads the row back into the store so that
// it shows what the engine kept.
void TDAODataSet::postSqlite() {
    Cursor &c = *m_cursor;
    sqlite3 *db = c.connection->handle();
    const auto &values = ActiveBuffer().values;
    const QByteArray table = QuoteIdentifier(c.table);
    // Any state other than dsEdit is treated as an insert.
    const bool insert = State() != TDataSetState::dsEdit;
    std::vector<QByteArray> old;
    if (!insert)
        c.rows.read(c.current, old);
    QByteArray sql;
    std::vector<QVariant> binds;
    QByteArray columns;
    QByteArray marks;
    // An insert names only the non-empty values, so empty ones take the column defaults; an edit
    // sets only the values that differ from the stored row. Editing only column b of a, b, c gives
    // "UPDATE t SET b = ? WHERE _rowid_ = ?", with names quoted by QuoteIdentifier.
    for (size_t i = 0; i < c.names.size() && i < values.size(); ++i) {
        if (insert ? values[i].isEmpty() : (i < old.size() && old[i] == values[i]))
            continue;
        if (!columns.isEmpty()) {
            columns += ", ";
            marks += ", ";
        }
        columns += QuoteIdentifier(c.names[i]) + (insert ? "" : " = ?");
        marks += '?';
        binds.push_back(engineValue(values[i], c.kinds[i]));
    }
    // An edited row's key is its row id, taken from the keyed read at open.
    qint64 key = insert ? 0 : c.rows.key(c.current);
    if (insert)
        sql =
            columns.isEmpty()
                ? QByteArray("INSERT INTO " + table + " DEFAULT VALUES")
                : QByteArray("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")");
    else if (!columns.isEmpty())
        sql = "UPDATE " + table + " SET " + columns + " WHERE _rowid_ = ?";
    // An edit that changed nothing sends no statement but still rereads the row.
    if (!sql.isEmpty()) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) !=
            SQLITE_OK)
            throw EDatabaseError(c.connection->lastMessage());
        int at = 1;
        for (const QVariant &v : binds)
            bindSqlite(statement, at++, v);
        // The row id binds after all the SET values, matching the last "?".
        if (!insert)
            sqlite3_bind_int64(statement, at, key);
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw EDatabaseError(c.connection->lastMessage());
        if (insert)
            key = sqlite3_last_insert_rowid(db);
    }
    // The record as the engine keeps it: defaults, conversions by type.
    const QByteArray reread = "SELECT * FROM " + table + " WHERE _rowid_ = ?";
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(db, reread.constData(), int(reread.size()), &statement, nullptr) !=
        SQLITE_OK)
        throw EDatabaseError(c.connection->lastMessage());
    sqlite3_bind_int64(statement, 1, key);
    c.rows.beginRecord();
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const int count = std::min<int>(sqlite3_column_count(statement), int(c.names.size()));
        for (int i = 0; i < count; ++i)
            c.rows.addValue(ColumnText(statement, i, c.kinds[size_t(i)]));
    } else {
        for (const QByteArray &v : values)
            c.rows.addValue(v);
    }
    sqlite3_finalize(statement);
    // A new record goes in at the cursor's index: 0 when the cursor is before the first row, and
    // never past the end.
    if (insert) {
        if (c.current == -1)
            c.current = 0;
        c.current = std::min(c.current, c.rows.size());
        c.rows.commitRecord(c.current, key);
    } else {
        c.rows.commitReplace(c.current, key);
    }
}

// Works like postSqlite, but ODBC has no row id: an edit finds its row by key or old values, and
// the store keeps the buffer as typed, with no reread.
void TDAODataSet::postOdbc() {
    Cursor &c = *m_cursor;
    QSqlDatabase &db = c.connection->db();
    QSqlDriver *driver = db.driver();
    const auto &values = ActiveBuffer().values;
    const QString table = driver->escapeIdentifier(c.table, QSqlDriver::TableName);
    const auto column = [&](size_t i) {
        return driver->escapeIdentifier(c.names[i], QSqlDriver::FieldName);
    };
    const bool insert = State() != TDataSetState::dsEdit;
    std::vector<QByteArray> old;
    if (!insert)
        c.rows.read(c.current, old);
    QSqlQuery query(db);
    QStringList parts;
    std::vector<QVariant> binds;
    // Columns are chosen as in postSqlite; the SET values are bound first and the WHERE values
    // after them, in the order of the "?" marks.
    for (size_t i = 0; i < c.names.size() && i < values.size(); ++i) {
        if (insert ? values[i].isEmpty() : (i < old.size() && old[i] == values[i]))
            continue;
        parts.append(insert ? column(i) : column(i) + QStringLiteral(" = ?"));
        binds.push_back(engineValue(values[i], c.kinds[i]));
    }
    if (!parts.isEmpty() || insert) {
        QString sql;
        if (insert) {
            QStringList marks;
            for (qsizetype i = 0; i < parts.size(); ++i)
                marks.append(QStringLiteral("?"));
            sql = parts.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                  : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                        .arg(table, parts.join(QStringLiteral(", ")),
                                             marks.join(QStringLiteral(", ")));
        } else {
            // The row is found by its primary key, or else by all the values
            // it had; an update that would reach more than one row is undone.
            QStringList where;
            std::vector<int> keys = c.keyColumns;
            if (keys.empty())
                for (size_t i = 0; i < c.names.size(); ++i)
                    keys.push_back(int(i));
            for (int k : keys) {
                const QByteArray &v = old[size_t(k)];
                // A stored empty text may be NULL or '' in the table, so both match, and the
                // condition needs no bound value.
                if (v.isEmpty()) {
                    where.append(QStringLiteral("(%1 IS NULL OR %1 = '')").arg(column(size_t(k))));
                } else {
                    where.append(column(size_t(k)) + QStringLiteral(" = ?"));
                    binds.push_back(engineValue(v, c.kinds[size_t(k)]));
                }
            }
            sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                      .arg(table, parts.join(QStringLiteral(", ")),
                           where.join(QStringLiteral(" AND ")));
        }
        // db.transaction() returns false when the driver has no transactions; rollback and commit
        // are called only when one was started.
        const bool transaction = db.transaction();
        if (!query.prepare(sql))
            throw EDatabaseError(query.lastError().text());
        for (const QVariant &v : binds)
            query.addBindValue(v);
        if (!query.exec()) {
            const QString message = query.lastError().text();
            if (transaction)
                db.rollback();
            throw EDatabaseError(message);
        }
        const int affected = query.numRowsAffected();
        // Only updates are checked; the row count of an insert is not looked at.
        if (!insert && affected > 1) {
            if (transaction)
                db.rollback();
            throw EDatabaseError(
                QStringLiteral("The record cannot be told apart from others in table '%1': "
                               "nothing was changed")
                    .arg(c.table));
        }
        if (transaction && !db.commit())
            throw EDatabaseError(db.lastError().text());
    }
    c.rows.beginRecord();
    // Missing buffer values are stored as empty texts; the key is 0 because ODBC rows are found by
    // their values.
    for (size_t i = 0; i < c.names.size(); ++i)
        c.rows.addValue(i < values.size() ? values[i] : QByteArray());
    if (insert) {
        if (c.current == -1)
            c.current = 0;
        c.current = std::min(c.current, c.rows.size());
        c.rows.commitRecord(c.current, 0);
    } else {
        c.rows.commitReplace(c.current, 0);
    }
}

// Deletes the current row from the table first, and from the store only after that succeeds.
void TDAODataSet::InternalDelete() {
    checkWritable();
    Cursor &c = *m_cursor;
    if (c.source == Source::SQLite) {
        sqlite3 *db = c.connection->handle();
        const QByteArray sql = "DELETE FROM " + QuoteIdentifier(c.table) + " WHERE _rowid_ = ?";
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr) !=
            SQLITE_OK)
            throw EDatabaseError(c.connection->lastMessage());
        // A SQLite row is deleted by the row id stored as the record's key.
        sqlite3_bind_int64(statement, 1, c.rows.key(c.current));
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE)
            throw EDatabaseError(c.connection->lastMessage());
    } else {
        QSqlDatabase &db = c.connection->db();
        QSqlDriver *driver = db.driver();
        std::vector<QByteArray> old;
        c.rows.read(c.current, old);
        std::vector<int> keys = c.keyColumns;
        if (keys.empty())
            for (size_t i = 0; i < c.names.size(); ++i)
                keys.push_back(int(i));
        QStringList where;
        std::vector<QVariant> binds;
        // The WHERE is built as for an ODBC update: the primary key columns, or every column when
        // there is no key.
        for (int k : keys) {
            const QString name =
                driver->escapeIdentifier(c.names[size_t(k)], QSqlDriver::FieldName);
            if (old[size_t(k)].isEmpty()) {
                where.append(QStringLiteral("(%1 IS NULL OR %1 = '')").arg(name));
            } else {
                where.append(name + QStringLiteral(" = ?"));
                binds.push_back(engineValue(old[size_t(k)], c.kinds[size_t(k)]));
            }
        }
        const bool transaction = db.transaction();
        QSqlQuery query(db);
        query.prepare(QStringLiteral("DELETE FROM %1 WHERE %2")
                          .arg(driver->escapeIdentifier(c.table, QSqlDriver::TableName),
                               where.join(QStringLiteral(" AND "))));
        for (const QVariant &v : binds)
            query.addBindValue(v);
        if (!query.exec()) {
            const QString message = query.lastError().text();
            if (transaction)
                db.rollback();
            throw EDatabaseError(message);
        }
        // A delete that reached more than one row is rolled back and reported.
        if (query.numRowsAffected() > 1) {
            if (transaction)
                db.rollback();
            throw EDatabaseError(
                QStringLiteral("The record cannot be told apart from others in table '%1': "
                               "nothing was deleted")
                    .arg(c.table));
        }
        if (transaction)
            db.commit();
    }
    // Deleting the last of three rows (index 2) leaves current at 1; deleting the only row leaves
    // -1.
    c.rows.erase(c.current);
    if (c.current >= GetRecordCount())
        --c.current;
}
