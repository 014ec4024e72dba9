/*
 * Wraps a Qt SQL connection to an in-memory SQLite database, an existing SQLite file or an ODBC
 * source, and for the SQLite kinds also takes out the raw sqlite3 handle, so that tables can be
 * created, filled and read through the C API without a QVariant per value. The factory functions
 * build, open and tune each kind under a connection name of its own. TEngineSink takes a reader's
 * table through beginTable, then addRow once per row, then endTable: it creates the table, inserts
 * through one prepared statement inside one transaction and commits at the end. Free helpers
 * normalise field names, map value kinds to declared types and back, quote identifiers and turn
 * result columns back into text.
 */
#include "Engine.h"

#include "ValueText.h"

#include "base/Exceptions.h"

#include <QAtomicInt>
#include <QDate>
#include <QDateTime>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QTime>

#include <sqlite3.h>

namespace {

// Qt keys connections by name, so each connection takes the next number from this process-wide
// counter; the atomic add keeps names distinct even when connections are made on several threads.
QAtomicInt g_connectionCounter;

// Prefers the driver's own text, falls back to Qt's combined text, and never returns an empty
// string, so a thrown error always carries a message.
QString engineMessage(const QSqlError &error) {
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text.isEmpty() ? QStringLiteral("Unknown database error") : text;
}

} // namespace

// Registers the driver under the fresh name. For a driver Qt does not know, addDatabase returns an
// invalid object; that object is dropped and the name removed before throwing, so a failed attempt
// leaves no registered connection behind.
TEngineConnection::TEngineConnection(Kind kind, const QString &driver)
    : m_kind(kind),
      m_name(QStringLiteral("posmeran-engine-%1").arg(g_connectionCounter.fetchAndAddRelaxed(1))) {
    m_db = QSqlDatabase::addDatabase(driver, m_name);
    if (!m_db.isValid()) {
        // The local copy is released first because removeDatabase expects no QSqlDatabase copy of
        // the connection to remain alive.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw EDatabaseError(QStringLiteral("The database driver %1 is not available").arg(driver));
    }
}

// Clears the borrowed handle, closes the connection and drops this object's copy, all before
// removeDatabase for the same reason as in the constructor.
TEngineConnection::~TEngineConnection() {
    m_handle = nullptr;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

// Opens through Qt; for the SQLite kinds it then reads the sqlite3 pointer out of the driver's
// handle variant, and the type-name check guards that cast. ODBC connections keep m_handle null,
// and lastMessage falls back to Qt's error text for them.
void TEngineConnection::open() {
    if (!m_db.open())
        throw EDatabaseError(engineMessage(m_db.lastError()));
    if (m_kind == Kind::Odbc)
        return;
    const QVariant handle = m_db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_handle = *static_cast<sqlite3 *const *>(handle.constData());
    if (!m_handle)
        throw EDatabaseError(QStringLiteral("The SQLite engine is not available"));
}

// The in-memory database that legacy files are loaded into; it exists only as long as this
// connection does.
std::unique_ptr<TEngineConnection> TEngineConnection::memory() {
    std::unique_ptr<TEngineConnection> c(new TEngineConnection(Kind::Memory, "QSQLITE"));
    c->m_db.setDatabaseName(QStringLiteral(":memory:"));
    c->open();
    // Nothing here outlives the process: no journal needed.
    c->exec("PRAGMA journal_mode=OFF");
    // Nothing is written to disk, so waiting for writes to reach the disk gains nothing.
    c->exec("PRAGMA synchronous=OFF");
    return c;
}

std::unique_ptr<TEngineConnection> TEngineConnection::sqliteFile(const QString &path) {
    // SQLite makes a new empty database for a name that does not exist,
    // which would hide a mistyped name behind an empty table list.
    const QFileInfo info(path);
    // An empty path and a directory are rejected here as well.
    if (path.isEmpty() || !info.isFile())
        throw EDatabaseError(QStringLiteral("Could not find file '%1'").arg(path));
    std::unique_ptr<TEngineConnection> c(new TEngineConnection(Kind::SQLiteFile, "QSQLITE"));
    c->m_db.setDatabaseName(path);
    // Lets SQLite wait up to 5000 ms for a lock held by another connection before it reports the
    // database as busy.
    c->m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    c->open();
    // A file that is not a database opens all the same; the first read
    // tells.
    sqlite3_stmt *probe = nullptr;
    // A statement that fails to prepare leaves probe null, and a null probe is also what is handed
    // to finalize below.
    if (sqlite3_prepare_v2(c->m_handle, "SELECT count(*) FROM sqlite_master", -1, &probe,
                           nullptr) != SQLITE_OK ||
        sqlite3_step(probe) != SQLITE_ROW) {
        // The message is read before finalizing, while it still describes the failed step.
        const QString message = c->lastMessage();
        sqlite3_finalize(probe);
        throw EDatabaseError(QStringLiteral("'%1': %2").arg(info.fileName(), message));
    }
    sqlite3_finalize(probe);
    return c;
}

// A blank or whitespace-only source is rejected before any connection name is registered.
std::unique_ptr<TEngineConnection> TEngineConnection::odbc(const QString &source) {
    if (source.trimmed().isEmpty())
        throw EDatabaseError(QStringLiteral("No ODBC data source given"));
    std::unique_ptr<TEngineConnection> c(new TEngineConnection(Kind::Odbc, "QODBC"));
    c->m_db.setDatabaseName(source);
    c->open();
    return c;
}

// Uses SQLite's message whenever a handle is held, so it also reports failures of direct C API
// calls that Qt never saw.
QString TEngineConnection::lastMessage() const {
    return m_handle ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : engineMessage(m_db.lastError());
}

// sqlite3_exec runs every statement in sql in turn. The error string it allocates is freed here
// after being copied; when it gives none, the connection's message is used instead.
void TEngineConnection::exec(const QByteArray &sql) {
    char *error = nullptr;
    if (sqlite3_exec(m_handle, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(m_handle));
        sqlite3_free(error);
        throw EDatabaseError(message);
    }
}

// Worked example: {"Name", "name", "Name1", ""} gives all = {name, name1, f4}. "Name" is kept.
// "name" is taken, "name1" is in all, so it becomes "name2". "Name1" is kept, and the empty fourth
// name becomes "F4". The result is {"Name", "name2", "Name1", "F4"}.
std::vector<QString> NormaliseFieldNames(const std::vector<QString> &names) {
    std::vector<QString> out;
    out.reserve(names.size());
    QSet<QString> all; // every name as given, so that a suffix takes none of them
    for (size_t i = 0; i < names.size(); ++i) {
        const QString name = names[i].isEmpty() ? QStringLiteral("F%1").arg(i + 1) : names[i];
        all.insert(name.toLower());
    }
    QSet<QString> taken;
    for (size_t i = 0; i < names.size(); ++i) {
        QString name = names[i].isEmpty() ? QStringLiteral("F%1").arg(i + 1) : names[i];
        // Only a later duplicate is renamed; the first spelling keeps its name, and the suffix is
        // added to the name in its given case.
        if (taken.contains(name.toLower())) {
            for (int n = 1;; ++n) {
                const QString candidate = name + QString::number(n);
                const QString key = candidate.toLower();
                if (!taken.contains(key) && !all.contains(key)) {
                    name = candidate;
                    break;
                }
            }
        }
        taken.insert(name.toLower());
        out.push_back(name);
    }
    return out;
}

// The first word of each declared type is read back by KindOfDeclaredType; the second word, where
// there is one, gives SQLite the affinity.
QByteArray DeclaredType(TValueKind kind) {
    // SQLite gives a column its affinity from words in the declared type
    // ("INT", "TEXT", "REAL"); the first word keeps the kind for reading.
    switch (kind) {
    case TValueKind::Text:
        return "TEXT";
    case TValueKind::Memo:
        return "MEMO TEXT";
    case TValueKind::Integer:
        return "INTEGER";
    case TValueKind::Real:
        return "REAL";
    case TValueKind::Currency:
        return "CURRENCY REAL";
    case TValueKind::Date:
        return "DATE TEXT";
    case TValueKind::DateTime:
        return "DATETIME TEXT";
    case TValueKind::Time:
        return "TIME TEXT";
    case TValueKind::Logical:
        return "BOOLEAN INTEGER";
    case TValueKind::Variant:
        // No declared type gives the column no affinity, so each value is stored as it was bound.
        return "";
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// The order of the tests matters. Leading-word prefixes come first, so "MEMO TEXT" gives Memo,
// "CURRENCY REAL" gives Currency and "BOOLEAN INTEGER" gives Logical rather than the kind of their
// second word. "DATETIME" and "TIMESTAMP" are tested before "DATE" and "TIME". The substring tests
// then follow the order SQLite uses for affinity: INT, then CHAR/TEXT/CLOB, then
// REAL/FLOA/DOUB/NUM/DEC.
TValueKind KindOfDeclaredType(const QString &declared) {
    const QString t = declared.trimmed().toUpper();
    if (t.isEmpty())
        return TValueKind::Variant;
    if (t.startsWith(QLatin1String("BOOL")) || t.startsWith(QLatin1String("BIT")))
        return TValueKind::Logical;
    if (t.startsWith(QLatin1String("DATETIME")) || t.startsWith(QLatin1String("TIMESTAMP")))
        return TValueKind::DateTime;
    if (t.startsWith(QLatin1String("DATE")))
        return TValueKind::Date;
    if (t.startsWith(QLatin1String("TIME")))
        return TValueKind::Time;
    if (t.startsWith(QLatin1String("MEMO")))
        return TValueKind::Memo;
    if (t.startsWith(QLatin1String("CURRENCY")) || t.startsWith(QLatin1String("MONEY")))
        return TValueKind::Currency;
    if (t.contains(QLatin1String("INT")))
        return TValueKind::Integer;
    if (t.contains(QLatin1String("CHAR")) || t.contains(QLatin1String("TEXT")) ||
        t.contains(QLatin1String("CLOB")))
        return TValueKind::Text;
    if (t.contains(QLatin1String("REAL")) || t.contains(QLatin1String("FLOA")) ||
        t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("NUM")) ||
        t.contains(QLatin1String("DEC")))
        return TValueKind::Real;
    return TValueKind::Variant;
}

// An embedded double quote is doubled: a"b becomes "a""b".
QByteArray QuoteIdentifier(const QString &name) {
    QByteArray quoted = name.toUtf8();
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

// NULL gives a null QByteArray. For a Logical column, integers and floats read back as "True" or
// "False", so zero gives "False".
QByteArray ColumnText(sqlite3_stmt *statement, int column, TValueKind kind) {
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(statement, column);
        if (kind == TValueKind::Logical)
            return v ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
        return QByteArray::number(v);
    }
    case SQLITE_FLOAT: {
        const double v = sqlite3_column_double(statement, column);
        if (kind == TValueKind::Logical)
            return v != 0 ? QByteArrayLiteral("True") : QByteArrayLiteral("False");
        // Floats are formatted through ValueText rather than the default conversion.
        return ValueText::number(v).toLatin1();
    }
    default: {
        // The text is fetched before its byte count so that the count measures that UTF-8 form,
        // including for blob values that fall into this branch.
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        int size = sqlite3_column_bytes(statement, column);
        // Trailing blanks of Text columns are dropped, as addRow already does on the way in.
        if (kind == TValueKind::Text)
            while (size > 0 && text[size - 1] == ' ')
                --size;
        return QByteArray(text, size);
    }
    }
}

TEngineSink::TEngineSink(TEngineConnection &connection, QString tableName)
    : m_connection(connection), m_tableName(std::move(tableName)) {}

// Runs the cleanup for a load that never reached endTable, for instance when addRow threw. The
// rollback undoes the inserted rows, but the table created before BEGIN stays.
TEngineSink::~TEngineSink() {
    if (m_insert)
        sqlite3_finalize(m_insert);
    if (m_inTransaction)
        sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void TEngineSink::fail() {
    throw EDatabaseError(m_connection.lastMessage());
}

// An empty table name from the constructor takes the reader's name. Column names are trimmed
// before normalising, so " a" and "a " count as duplicates.
void TEngineSink::beginTable(const QString &name, const std::vector<TColumn> &columns) {
    if (m_tableName.isEmpty())
        m_tableName = name;
    std::vector<QString> names;
    names.reserve(columns.size());
    for (const TColumn &c : columns)
        names.push_back(c.name.trimmed());
    names = NormaliseFieldNames(names);
    m_columns.clear();
    QByteArray create = "CREATE TABLE " + QuoteIdentifier(m_tableName) + " (";
    QByteArray insert = "INSERT INTO " + QuoteIdentifier(m_tableName) + " VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) {
        m_columns.push_back({names[i], columns[i].kind});
        if (i > 0) {
            create += ", ";
            insert += ", ";
        }
        create += QuoteIdentifier(names[i]);
        const QByteArray type = DeclaredType(columns[i].kind);
        if (!type.isEmpty())
            create += ' ' + type;
        insert += '?';
    }
    // With no columns, a single untyped column F1 is created so that the CREATE statement is
    // valid.
    if (columns.empty())
        create += "F1"; // a table without fields still opens, empty
    create += ')';
    insert += ')';
    m_connection.exec(create);
    // No insert is prepared in that case, so every later addRow returns at once.
    if (columns.empty())
        return;
    // One transaction around all inserts, committed in endTable.
    m_connection.exec("BEGIN");
    m_inTransaction = true;
    if (sqlite3_prepare_v2(m_connection.handle(), insert.constData(), int(insert.size()), &m_insert,
                           nullptr) != SQLITE_OK)
        fail();
}

// Every column is bound on every call: missing trailing values and null values become NULL, and
// values beyond the column count are ignored. For example, three columns with two values bind NULL
// to the third. This full binding is why reset alone is enough between rows.
void TEngineSink::addRow(const std::vector<QVariant> &values) {
    if (!m_insert)
        return;
    const size_t n = std::min(values.size(), m_columns.size());
    for (size_t i = 0; i < m_columns.size(); ++i) {
        // SQLite parameter indices start at 1.
        const int at = int(i) + 1;
        if (i >= n || values[i].isNull()) {
            sqlite3_bind_null(m_insert, at);
            continue;
        }
        const QVariant &v = values[i];
        int rc = SQLITE_OK;
        switch (v.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(m_insert, at, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Long:
            rc = sqlite3_bind_int64(m_insert, at, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(m_insert, at, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            // UTF-8 already.
            const QByteArray bytes = v.toByteArray();
            qsizetype n = bytes.size();
            if (m_columns[i].kind == TValueKind::Text)
                while (n > 0 && bytes[n - 1] == ' ')
                    --n;
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because the buffer is
            // a local that ends with this case.
            rc = sqlite3_bind_text(m_insert, at, bytes.constData(), int(n), SQLITE_TRANSIENT);
            break;
        }
        // Dates, times and timestamps are bound as ValueText text, so that the TEXT-affinity
        // columns compare them as text. Any other type goes through toString.
        default: {
            QString text;
            switch (v.typeId()) {
            case QMetaType::QDate:
                text = ValueText::date(v.toDate());
                break;
            case QMetaType::QDateTime:
                text = ValueText::dateTime(v.toDateTime());
                break;
            case QMetaType::QTime:
                text = ValueText::time(v.toTime());
                break;
            default:
                text = v.toString();
                if (m_columns[i].kind == TValueKind::Text)
                    text = ValueText::trimRight(text);
                break;
            }
            const QByteArray utf8 = text.toUtf8();
            rc = sqlite3_bind_text(m_insert, at, utf8.constData(), int(utf8.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            fail();
    }
    // The insert must run to completion. The reset then readies the same statement for the next
    // row.
    if (sqlite3_step(m_insert) != SQLITE_DONE)
        fail();
    sqlite3_reset(m_insert);
}

// The statement is finalized first, and the flag is cleared before COMMIT, so a COMMIT that throws
// is not followed by a ROLLBACK from the destructor.
void TEngineSink::endTable() {
    if (m_insert) {
        sqlite3_finalize(m_insert);
        m_insert = nullptr;
    }
    if (m_inTransaction) {
        m_inTransaction = false;
        m_connection.exec("COMMIT");
    }
}
