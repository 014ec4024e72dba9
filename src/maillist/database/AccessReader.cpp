// Access databases (.mdb, Jet 3 and 4) through libmdb (mdbtools): the user
// tables, and the saved select queries rebuilt as SQL from MSysQueries.
#include "Readers.h"

#include "base/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTime>

#include <mdbtools.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Every reader error is an EDatabaseError whose text starts with the file's bare name in quotes,
// with the directory dropped: "/x/list.mdb" gives "'list.mdb': " followed by what.
[[noreturn]] void fail(const QString &file, const QString &what) {
    throw EDatabaseError(QStringLiteral("'%1': %2").arg(QFileInfo(file).fileName(), what));
}

// Owns one libmdb handle for one file. The constructor opens it and reads its catalog, so a
// constructed Mdb always has a catalog to search. Copying is deleted because two copies would
// close the same handle.
class Mdb {
public:
    explicit Mdb(const QString &path) : m_path(path) {
        // QFile opens the file only for the header check; libmdb opens it again by name below.
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw EDatabaseError(QStringLiteral("Could not find file '%1'").arg(path));
        // libmdb takes any file it is given; only a Jet or ACE header is
        // handed to it, and not a cut one.
        const QByteArray head = file.read(32);
        // The file is accepted only when 32 header bytes can be read, the first four are the fixed
        // signature, the next fifteen spell one of the two engine names, and the file holds at
        // least 4096 bytes; anything else throws before libmdb sees it.
        if (head.size() < 32 || !head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) ||
            !(head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB") ||
            file.size() < 4096)
            fail(path, QStringLiteral("not an Access database"));
        // encodeName gives the path in the file system's 8-bit encoding, which the C library
        // expects.
        m_mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
        if (!m_mdb)
            fail(path, QStringLiteral("the Access database cannot be opened"));
        // libmdb hands dates over as text in this layout, and value() parses them with the
        // matching Qt format, so the two must change together.
        mdb_set_date_fmt(m_mdb, "%Y-%m-%d %H:%M:%S");
        // This size matches the 1 MiB buffer that scan() binds for each column, and the strnlen
        // limit there.
        mdb_set_bind_size(m_mdb, 1 << 20);
        if (!mdb_read_catalog(m_mdb, MDB_ANY)) {
            mdb_close(m_mdb); // no destructor runs for a constructor that throws
            m_mdb = nullptr;
            fail(path, QStringLiteral("the catalog of the database cannot be read"));
        }
    }
    ~Mdb() {
        if (m_mdb)
            mdb_close(m_mdb);
    }
    Mdb(const Mdb &) = delete;
    Mdb &operator=(const Mdb &) = delete;

    // An entry counts only when libmdb marks it a table and a user table and not a system table;
    // names are read as UTF-8.
    QStringList tables() const {
        QStringList names;
        for (MdbCatalogEntry *e : entries())
            if (e->object_type == MDB_TABLE && mdb_is_user_table(e) && !mdb_is_system_table(e))
                names.append(QString::fromUtf8(e->object_name));
        return names;
    }

    // Select queries only; "~" names are Access's own hidden ones.
    QStringList queries() const {
        QStringList names;
        for (MdbCatalogEntry *e : entries())
            if (e->object_type == MDB_QUERY && (e->flags & 0xF0) == 0 && e->object_name[0] != '~')
                names.append(QString::fromUtf8(e->object_name));
        return names;
    }

    // Linear search by exact, case-sensitive name and object type; returns null when nothing
    // matches, and callers turn that into their own errors.
    MdbCatalogEntry *entry(const QString &name, int type) const {
        for (MdbCatalogEntry *e : entries())
            if (e->object_type == type && QString::fromUtf8(e->object_name) == name)
                return e;
        return nullptr;
    }

    // Reads a table row by row as texts; `row` gets null for a null value.
    void scan(MdbCatalogEntry *e, const std::function<void(const std::vector<TColumn> &)> &begin,
              const std::function<void(const std::vector<QVariant> &)> &row) {
        MdbTableDef *table = mdb_read_table(e);
        if (!table)
            fail(m_path, QStringLiteral("table '%1' cannot be read").arg(e->object_name));
        // The guard frees the table definition on every exit, including throws from the callbacks
        // or from value().
        const auto freeTable = qScopeGuard([table] { mdb_free_tabledef(table); });
        // Columns must be read before names and types are taken and before binding; the rewind
        // puts the fetch at the first row.
        mdb_read_columns(table);
        mdb_rewind_table(table);
        const int count = int(table->num_cols);
        std::vector<TColumn> columns;
        std::vector<int> types;
        for (int i = 0; i < count; ++i) {
            // Columns are indexed from 0 here but bound from 1 below.
            auto *col = static_cast<MdbColumn *>(g_ptr_array_index(table->columns, guint(i)));
            columns.push_back({QString::fromUtf8(col->name), kindOf(col->col_type)});
            types.push_back(col->col_type);
        }
        // begin runs once, before any row, with the columns in table order; row then receives its
        // values in the same order.
        begin(columns);
        // Left uninitialised: only the bytes libmdb writes take memory.
        std::vector<std::unique_ptr<char[]>> buffers;
        buffers.reserve(size_t(count));
        // One 1 MiB buffer per column, so a 10-column table takes 10 MiB of address space for the
        // scan.
        for (int i = 0; i < count; ++i)
            buffers.emplace_back(new char[1 << 20]);
        std::vector<int> lengths(size_t(count), 0);
        for (int i = 0; i < count; ++i)
            mdb_bind_column(table, i + 1, buffers[size_t(i)].get(), &lengths[size_t(i)]);
        std::vector<QVariant> values(static_cast<size_t>(count));
        // Each fetch overwrites the bound buffers and lengths, and the values vector is reused, so
        // row must copy anything it keeps.
        while (mdb_fetch_row(table)) {
            for (int i = 0; i < count; ++i) {
                // The bound text ends with a NUL; the length libmdb reports is
                // not always the text's (Jet 3 text).
                const int n = lengths[size_t(i)] <= 0
                                  ? 0
                                  : int(strnlen(buffers[size_t(i)].get(), (1 << 20) - 1));
                // A length of zero or less, or an empty text, gives an invalid QVariant, so an
                // empty text reads the same as a null.
                values[size_t(i)] =
                    n == 0 ? QVariant()
                           : value(QByteArray(buffers[size_t(i)].get(), n), types[size_t(i)]);
            }
            row(values);
        }
    }

private:
    // A snapshot of the catalog's entry pointers, empty when libmdb has no catalog; the entries
    // belong to the handle.
    std::vector<MdbCatalogEntry *> entries() const {
        std::vector<MdbCatalogEntry *> list;
        for (guint i = 0; m_mdb->catalog && i < m_mdb->catalog->len; ++i)
            list.push_back(static_cast<MdbCatalogEntry *>(g_ptr_array_index(m_mdb->catalog, i)));
        return list;
    }

    // The kind reported to sinks. Binary and any unlisted type fall to Text, although value()
    // returns binary and OLE values as null.
    static TValueKind kindOf(int type) {
        switch (type) {
        case MDB_BOOL:
            return TValueKind::Logical;
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
            return TValueKind::Integer;
        case MDB_MONEY:
            return TValueKind::Currency;
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC:
            return TValueKind::Real;
        case MDB_DATETIME:
            return TValueKind::DateTime;
        case MDB_MEMO:
        case MDB_OLE:
            return TValueKind::Memo;
        default:
            return TValueKind::Text;
        }
    }

    // Turns one bound text into a typed value; a text that does not parse as its type is kept as a
    // string rather than dropped.
    static QVariant value(const QByteArray &text, int type) {
        bool ok = false;
        switch (type) {
        case MDB_BOOL:
            // Any text other than "0" counts as true.
            return text != "0";
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT: {
            // "42" becomes the qlonglong 42, while "4x" stays the string "4x".
            const qlonglong v = text.toLongLong(&ok);
            return ok ? QVariant(v) : QVariant(QString::fromUtf8(text));
        }
        case MDB_MONEY:
        case MDB_FLOAT:
        case MDB_DOUBLE:
        case MDB_NUMERIC: {
            // Money is parsed as a double too, so it is rounded the same way floats are.
            const double v = text.toDouble(&ok);
            return ok ? QVariant(v) : QVariant(QString::fromUtf8(text));
        }
        case MDB_DATETIME: {
            // Jet has one type for dates and times; like Access, a value
            // without a time shows as a date, one on day zero as a time.
            const QDateTime dt = QDateTime::fromString(QString::fromLatin1(text),
                                                       QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            if (!dt.isValid())
                return QString::fromUtf8(text);
            // The midnight test comes first, so a value at midnight on day zero becomes a date,
            // not a time.
            if (dt.time() == QTime(0, 0))
                return dt.date();
            if (dt.date() == QDate(1899, 12, 30))
                return dt.time();
            return dt;
        }
        // OLE and binary columns read as null, whatever they hold.
        case MDB_OLE:
        case MDB_BINARY:
            return {};
        default:
            return QString::fromUtf8(text);
        }
    }

    QString m_path;
    MdbHandle *m_mdb = nullptr;
};

// Wraps the name in square brackets after removing every ']', so "a]b" becomes "[ab]"; no other
// character is escaped.
QString quoted(const QString &name) {
    QString n = name;
    return QLatin1Char('[') + n.remove(QLatin1Char(']')) + QLatin1Char(']');
}

// Each call opens the file afresh through a local Mdb, which closes it on return, even when the
// call throws.
class AccessReader final : public TLegacyReader, public TQuerySource {
public:
    QStringList tableNames(const QString &file) override { return Mdb(file).tables(); }
    QStringList queryNames(const QString &file) override { return Mdb(file).queries(); }

    void readTable(const QString &file, const QString &table, TTableSink &sink) override {
        Mdb mdb(file);
        // Exact, case-sensitive lookup; callers that match names ignoring case take the stored
        // spelling from tableNames first.
        MdbCatalogEntry *e = mdb.entry(table, MDB_TABLE);
        if (!e)
            throw EDatabaseError(
                QStringLiteral("Could not find table '%1' in '%2'").arg(table, file));
        // Rows go to the sink as they are fetched; endTable runs only after a complete scan, since
        // a throw skips it.
        mdb.scan(
            e, [&](const std::vector<TColumn> &columns) { sink.beginTable(table, columns); },
            [&](const std::vector<QVariant> &values) { sink.addRow(values); });
        sink.endTable();
    }

    // The parts of a saved query are rows of MSysQueries by attribute: 5
    // the tables, 6 the output columns, 7 the joins, 8 WHERE, 9 GROUP BY,
    // 10 HAVING, 11 ORDER BY; attribute 3 flags DISTINCT.
    QString querySql(const QString &file, const QString &query) override {
        Mdb mdb(file);
        MdbCatalogEntry *q = mdb.entry(query, MDB_QUERY);
        MdbCatalogEntry *sys = mdb.entry(QStringLiteral("MSysQueries"), MDB_TABLE);
        if (!q || !sys)
            throw EDatabaseError(QStringLiteral("The query '%1' cannot be read").arg(query));
        // The query's id is the low 24 bits of its catalog entry's table_pg; an MSysQueries row
        // belongs to the query when the low 24 bits of its ObjectId match.
        const long id = long(q->table_pg & 0x00FFFFFF);
        std::vector<TColumn> columns;
        QMap<int, QList<std::vector<QString>>> parts; // attribute -> rows
        // Returns the index of a column by case-insensitive name, or -1; it is called for each
        // row, after begin has filled columns.
        const auto col = [&](const QString &name) {
            for (size_t i = 0; i < columns.size(); ++i)
                if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
                    return int(i);
            return -1;
        };
        mdb.scan(
            sys, [&](const std::vector<TColumn> &c) { columns = c; },
            [&](const std::vector<QVariant> &v) {
                const int obj = col(QStringLiteral("ObjectId"));
                if (obj < 0 || (v[size_t(obj)].toLongLong() & 0x00FFFFFF) != id)
                    return;
                // Each kept row becomes four texts in a fixed order: Expression, Flag, Name1,
                // Name2. A column the table lacks gives an empty text, and rows without an
                // Attribute column are filed under -1, which is never read.
                std::vector<QString> row;
                for (const char *name : {"Expression", "Flag", "Name1", "Name2"}) {
                    const int c = col(QString::fromLatin1(name));
                    row.push_back(c < 0 ? QString() : v[size_t(c)].toString());
                }
                parts[col(QStringLiteral("Attribute")) < 0
                          ? -1
                          : int(v[size_t(col(QStringLiteral("Attribute")))].toLongLong())]
                    .append(row);
            });
        QStringList select;
        // An output row ("Sum(x)", "", "Total", "") gives "Sum(x) AS [Total]"; without Name1 the
        // expression stands alone. Expressions are copied verbatim, never bracketed.
        for (const auto &r : parts.value(6))
            select.append(r[2].isEmpty() ? r[0] : r[0] + QStringLiteral(" AS ") + quoted(r[2]));
        QStringList from;
        // A table row gives its bracketed name, followed by its alias when Name2 holds one, as in
        // "[People] [p]".
        for (const auto &r : parts.value(5))
            from.append(quoted(r[2]) +
                        (r[3].isEmpty() ? QString() : QLatin1Char(' ') + quoted(r[3])));
        if (from.isEmpty())
            throw EDatabaseError(QStringLiteral("The query '%1' has no tables").arg(query));
        QString sql = QStringLiteral("SELECT ");
        // Each attribute-3 row with bit 2 of Flag set appends "DISTINCT ".
        for (const auto &r : parts.value(3))
            if (r[1].toInt() & 2)
                sql += QStringLiteral("DISTINCT ");
        // With no output-column rows the query selects *.
        sql += select.isEmpty() ? QStringLiteral("*") : select.join(QStringLiteral(", "));
        QString source = from.join(QStringLiteral(", "));
        for (const auto &r : parts.value(7)) {
            const QString kind =
                r[1].toInt() == 2 ? QStringLiteral(" LEFT JOIN ") : QStringLiteral(" JOIN ");
            source = quoted(r[2]) + kind + quoted(r[3]) + QStringLiteral(" ON ") + r[0];
        }
        sql += QStringLiteral(" FROM ") + source;
        // Appends one clause when its attribute has rows: the expressions joined by commas after
        // the keyword. For ORDER BY, a Name1 of exactly "D" adds DESC, so rows ("a", "", "D", "")
        // and ("b", "", "", "") give " ORDER BY a DESC, b".
        const auto clause = [&](int attribute, const char *keyword) {
            QStringList items;
            for (const auto &r : parts.value(attribute))
                items.append(r[0] + (attribute == 11 && r[2] == QLatin1String("D")
                                         ? QStringLiteral(" DESC")
                                         : QString()));
            if (!items.isEmpty())
                sql += QLatin1String(keyword) + items.join(QStringLiteral(", "));
        };
        // The fixed call order puts the clauses in the order SQL requires.
        clause(8, " WHERE ");
        clause(9, " GROUP BY ");
        clause(10, " HAVING ");
        clause(11, " ORDER BY ");
        return sql;
    }
};

} // namespace

// The reader opens no file when created; each of its calls opens one.
std::unique_ptr<TLegacyReader> MakeAccessReader() {
    return std::make_unique<AccessReader>();
}
