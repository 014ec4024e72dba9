// dBASE III/IV/5 and FoxPro 2.x / Visual FoxPro tables (.dbf) with their
// memo files (.dbt, .fpt), and the Visual FoxPro database container (.dbc).
#include "CodePage.h"
#include "Readers.h"
#include "ValueText.h"

#include "base/Exceptions.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTime>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>

namespace {

const QStringList kDbfExtensions{QStringLiteral("dbf")};

[[noreturn]] void fail(const QString &file, const QString &what) {
    throw EDatabaseError(QStringLiteral("'%1': %2").arg(QFileInfo(file).fileName(), what));
}

// A memo file: .dbt (dBASE) or .fpt (FoxPro).
class MemoFile {
public:
    MemoFile(const QString &path, bool foxPro) : m_file(path), m_foxPro(foxPro) {
        if (!m_file.open(QIODevice::ReadOnly))
            fail(path, QStringLiteral("cannot open the memo file"));
        m_size = m_file.size();
        const QByteArray header = m_file.read(512);
        if (header.size() < 8 && m_size > 0)
            fail(path, QStringLiteral("the memo file is damaged"));
        if (foxPro) {
            m_blockSize = header.size() >= 8 ? qFromBigEndian<quint16>(header.constData() + 6) : 64;
        } else if (header.size() >= 22) {
            // dBASE IV keeps its block size in the header; dBASE III leaves
            // it zero and uses 512.
            m_blockSize = qFromLittleEndian<quint16>(header.constData() + 20);
        }
        if (m_blockSize == 0)
            m_blockSize = 512;
    }

    // The memo at a block; null when the block is 0 or outside the file.
    QVariant read(qint64 block, const TCodePage &codePage) {
        if (block <= 0)
            return {};
        const qint64 pos = block * m_blockSize;
        if (pos >= m_size)
            return {};
        m_file.seek(pos);
        if (m_foxPro) {
            const QByteArray head = m_file.read(8);
            if (head.size() < 8)
                return {};
            const quint32 type = qFromBigEndian<quint32>(head.constData());
            qint64 length = qFromBigEndian<quint32>(head.constData() + 4);
            length = std::min(length, m_size - pos - 8);
            if (type != 1) // a picture or an OLE object: not text
                return {};
            return trimmedMemo(m_file.read(length), codePage);
        }
        const QByteArray head = m_file.read(8);
        if (head.size() >= 8 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xFF &&
            uchar(head[2]) == 0x08 && uchar(head[3]) == 0x00) {
            // dBASE IV: the length counts the 8 bytes of the block header.
            qint64 length = qint64(qFromLittleEndian<quint32>(head + 4)) - 8;
            length = std::clamp<qint64>(length, 0, m_size - pos - 8);
            return trimmedMemo(m_file.read(length), codePage);
        }
        // dBASE III: the text runs up to the end-of-file mark.
        m_file.seek(pos);
        QByteArray text;
        while (true) {
            const QByteArray chunk = m_file.read(m_blockSize);
            if (chunk.isEmpty())
                break;
            const qsizetype end = chunk.indexOf('\x1A');
            if (end >= 0) {
                text += chunk.left(end);
                break;
            }
            text += chunk;
        }
        return trimmedMemo(text, codePage);
    }

private:
    static QVariant trimmedMemo(const QByteArray &bytes, const TCodePage &codePage) {
        qsizetype end = bytes.size();
        while (end > 0 && (bytes[end - 1] == '\0' || bytes[end - 1] == '\x1A'))
            --end;
        if (end == 0)
            return {};
        return codePage.decode(bytes.constData(), end);
    }

    QFile m_file;
    bool m_foxPro;
    qint64 m_size = 0;
    qint64 m_blockSize = 0;
};

struct DbfField {
    QString name;
    char type = 'C';
    int offset = 0; // in the record, after the deletion flag
    int length = 0;
    int decimals = 0;
    bool hidden = false; // _NullFlags
    int nullBit = -1;    // bit in _NullFlags: the value is null
    int varBit = -1;     // bit in _NullFlags: a shorter varchar, length in its last byte
    TValueKind kind = TValueKind::Text;
};

class DbfTable {
public:
    explicit DbfTable(const QString &path) : m_path(path), m_file(path) {
        if (!m_file.open(QIODevice::ReadOnly))
            fail(path, QStringLiteral("cannot open the table file"));
        const qint64 size = m_file.size();
        const QByteArray bytes = m_file.read(32);
        if (bytes.size() < 32)
            fail(path, QStringLiteral("not a dBASE or FoxPro table (the file is too short)"));
        char head[32];
        std::memcpy(head, bytes.constData(), sizeof head);
        const uchar version = uchar(head[0]);
        switch (version) {
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x30:
        case 0x31:
        case 0x32:
        case 0x43:
        case 0x63:
        case 0x7B:
        case 0x83:
        case 0x8B:
        case 0x8E:
        case 0xCB:
        case 0xF5:
        case 0xFB:
            break;
        default:
            fail(path, QStringLiteral("not a dBASE or FoxPro table (unknown version byte 0x%1)")
                           .arg(version, 2, 16, QLatin1Char('0')));
        }
        m_visualFoxPro = version == 0x30 || version == 0x31 || version == 0x32;
        m_foxProMemo = m_visualFoxPro || version == 0xF5 || version == 0xFB;
        const quint32 declared = qFromLittleEndian<quint32>(head + 4);
        m_headerLength = qFromLittleEndian<quint16>(head + 8);
        m_recordLength = qFromLittleEndian<quint16>(head + 10);
        if (m_headerLength < 33 || m_headerLength > size || m_recordLength < 1)
            fail(path, QStringLiteral("the table header is damaged"));
        // The declared count is not trusted beyond what the file holds.
        m_records = std::min<qint64>(declared, (size - m_headerLength) / m_recordLength);
        const char *cp = TCodePage::forDbfMark(uchar(head[29]));
        m_codePage = std::make_unique<TCodePage>(cp ? cp : "CP1252");

        const QByteArray descriptors = m_file.read(m_headerLength - 32);
        int offset = 1;
        int nullBits = 0;
        bool memo = false;
        for (qsizetype at = 0; at + 32 <= descriptors.size() && descriptors[at] != '\x0D';
             at += 32) {
            const char *d = descriptors.constData() + at;
            DbfField f;
            const char *nameEnd = static_cast<const char *>(std::memchr(d, 0, 11));
            f.name = m_codePage->decode(d, nameEnd ? nameEnd - d : 11).trimmed();
            f.type = char(std::toupper(uchar(d[11])));
            f.length = uchar(d[16]);
            f.decimals = uchar(d[17]);
            const uchar flags = uchar(d[18]);
            if (f.type == 'C' && !m_visualFoxPro)
                f.length |= uchar(d[17]) << 8; // Clipper and FoxPro long character fields
            f.offset = offset;
            offset += f.length;
            if (offset > m_recordLength)
                fail(path, QStringLiteral("field '%1' lies outside the record").arg(f.name));
            f.hidden = f.type == '0' || (m_visualFoxPro && (flags & 0x01));
            if (m_visualFoxPro && !f.hidden) {
                if (f.type == 'V' || f.type == 'Q')
                    f.varBit = nullBits++;
                if (flags & 0x02)
                    f.nullBit = nullBits++;
            }
            f.kind = kindOf(f);
            memo = memo || f.kind == TValueKind::Memo;
            if (f.type == '0')
                m_nullFlags = int(m_fields.size());
            m_fields.push_back(f);
        }
        if (m_fields.empty())
            fail(path, QStringLiteral("the table has no fields"));
        if (memo) {
            m_hasMemo = true;
            m_memoPath = TableFiles::sibling(
                path, {m_foxProMemo ? QStringLiteral("fpt") : QStringLiteral("dbt"),
                       QStringLiteral("dct")});
            if (m_memoPath.isEmpty())
                m_memoPath =
                    TableFiles::sibling(path, {QStringLiteral("fpt"), QStringLiteral("dbt")});
        }
    }

    // Records in the file, deleted ones included (as many as it can hold,
    // whatever its header says).
    qint64 records() const { return m_records; }

    std::vector<TColumn> columns() const {
        std::vector<TColumn> columns;
        for (const DbfField &f : m_fields)
            if (!f.hidden)
                columns.push_back({f.name, f.kind});
        return columns;
    }

    // Hands every live record to `row`; memo columns are read only when
    // `withMemos` (a memo file that is missing is then an error).
    void read(const std::function<void(const std::vector<QVariant> &)> &row, bool withMemos) {
        std::unique_ptr<MemoFile> memo;
        if (withMemos && m_hasMemo) {
            if (m_memoPath.isEmpty())
                fail(m_path,
                     QStringLiteral("the memo file (.%1) of the table is missing")
                         .arg(m_foxProMemo ? QStringLiteral("fpt") : QStringLiteral("dbt")));
            memo = std::make_unique<MemoFile>(m_memoPath, m_foxProMemo);
        }
        std::vector<QVariant> values;
        const int perChunk = std::max(1, (1 << 20) / m_recordLength);
        m_file.seek(m_headerLength);
        qint64 left = m_records;
        // One buffer for every chunk: the text values handed to `row` point
        // into it.
        QByteArray chunk(qsizetype(std::min<qint64>(left, perChunk)) * m_recordLength,
                         Qt::Uninitialized);
        while (left > 0) {
            const qint64 n = std::min<qint64>(left, perChunk);
            const qint64 read = m_file.read(chunk.data(), n * m_recordLength);
            const qint64 got = read > 0 ? read / m_recordLength : 0;
            if (got == 0)
                break;
            for (qint64 r = 0; r < got; ++r) {
                const char *rec = chunk.constData() + r * m_recordLength;
                if (rec[0] == '*')
                    continue; // deleted
                values.clear();
                for (const DbfField &f : m_fields)
                    if (!f.hidden)
                        values.push_back(withMemos || f.kind != TValueKind::Memo
                                             ? value(f, rec, memo.get())
                                             : QVariant());
                row(values);
            }
            left -= got;
        }
    }

    // Memos decoded in another code page than the text fields; ISO-8859-1
    // gives binary memos back byte for byte (toLatin1).
    void setMemoCodePage(const char *name) { m_memoCodePage = std::make_unique<TCodePage>(name); }

    int fieldIndex(const QString &name) const {
        int i = 0;
        for (const DbfField &f : m_fields) {
            if (f.hidden)
                continue;
            if (f.name.compare(name, Qt::CaseInsensitive) == 0)
                return i;
            ++i;
        }
        return -1;
    }

private:
    TValueKind kindOf(const DbfField &f) const {
        switch (f.type) {
        case 'N':
        case 'F':
            return f.decimals == 0 && f.length <= 18 ? TValueKind::Integer : TValueKind::Real;
        case 'I':
        case '+':
            return TValueKind::Integer;
        case 'B':
            return m_visualFoxPro ? TValueKind::Real : TValueKind::Memo;
        case 'O':
            return TValueKind::Real;
        case 'Y':
            return TValueKind::Currency;
        case 'D':
            return TValueKind::Date;
        case 'T':
        case '@':
            return TValueKind::DateTime;
        case 'L':
            return TValueKind::Logical;
        case 'M':
        case 'G':
        case 'P':
            return TValueKind::Memo;
        default:
            return TValueKind::Text;
        }
    }

    bool nullFlag(const char *rec, int bit) const {
        if (bit < 0 || m_nullFlags < 0)
            return false;
        const DbfField &nf = m_fields[size_t(m_nullFlags)];
        if (bit / 8 >= nf.length)
            return false;
        return (uchar(rec[nf.offset + bit / 8]) >> (bit % 8)) & 1;
    }

    static QByteArray trimmed(const char *p, int n) {
        int b = 0;
        while (b < n && (p[b] == ' ' || p[b] == '\0'))
            ++b;
        while (n > b && (p[n - 1] == ' ' || p[n - 1] == '\0'))
            --n;
        return QByteArray::fromRawData(p + b, n - b);
    }

    QVariant value(const DbfField &f, const char *rec, MemoFile *memo) const {
        const char *p = rec + f.offset;
        if (nullFlag(rec, f.nullBit))
            return {};
        switch (f.type) {
        case 'N':
        case 'F': {
            const QByteArray text = trimmed(p, f.length);
            if (text.isEmpty())
                return {};
            const char *const first = text.constData();
            const char *const last = first + text.size();
            if (f.kind == TValueKind::Integer) {
                qlonglong v = 0;
                const auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last)
                    return v;
            }
            double d = 0;
            const auto r = std::from_chars(first, last, d);
            if (r.ec == std::errc() && r.ptr == last)
                return d;
            // A leading '+' or blanks inside, which from_chars refuses.
            bool ok = false;
            d = text.toDouble(&ok);
            return ok ? QVariant(d) : QVariant(); // "****": the value overflowed its field
        }
        case 'I':
            return f.length >= 4 ? QVariant(qlonglong(qFromLittleEndian<qint32>(p))) : QVariant();
        case 'Y':
            return f.length >= 8 ? QVariant(double(qFromLittleEndian<qint64>(p)) / 10000.0)
                                 : QVariant();
        case 'B':
            if (m_visualFoxPro && f.length >= 8) {
                double d;
                std::memcpy(&d, p, 8);
                return qFromLittleEndian(d);
            }
            break;
        case 'O':
            if (f.length >= 8) {
                // dBASE 7: big-endian, sign bit flipped for positives.
                quint64 bits = qFromBigEndian<quint64>(p);
                bits = (bits & (quint64(1) << 63)) ? bits & ~(quint64(1) << 63) : ~bits;
                double d;
                std::memcpy(&d, &bits, 8);
                return d;
            }
            return {};
        case '+':
            return f.length >= 4
                       ? QVariant(qlonglong(qint32(qFromBigEndian<quint32>(p) ^ 0x80000000u)))
                       : QVariant();
        case 'D': {
            const QByteArray text = trimmed(p, f.length);
            if (text.size() != 8)
                return {};
            int digits[8];
            for (int i = 0; i < 8; ++i) {
                if (text[i] < '0' || text[i] > '9')
                    return {};
                digits[i] = text[i] - '0';
            }
            const QDate date(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                             digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
            return date.isValid() ? QVariant(date) : QVariant();
        }
        case 'T':
        case '@': {
            if (f.length < 8)
                return {};
            qint64 day;
            qint64 ms;
            if (f.type == 'T') {
                day = qFromLittleEndian<qint32>(p);
                ms = qFromLittleEndian<qint32>(p + 4);
            } else {
                day = qFromBigEndian<qint32>(p);
                ms = qFromBigEndian<qint32>(p + 4);
            }
            if (day == 0 && ms == 0)
                return {};
            const QDate date = QDate::fromJulianDay(day);
            if (!date.isValid() || ms < 0 || ms >= 86400000)
                return {};
            return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int((ms + 500) / 1000 * 1000)));
        }
        case 'L':
            switch (p[0]) {
            case 'T':
            case 't':
            case 'Y':
            case 'y':
                return true;
            case 'F':
            case 'f':
            case 'N':
            case 'n':
                return false;
            default:
                return {};
            }
        case 'M':
        case 'G':
        case 'P': {
            if (!memo || f.type != 'M')
                return {};
            qint64 block = 0;
            if (f.length == 4) {
                block = qFromLittleEndian<quint32>(p);
            } else {
                bool ok = false;
                block = trimmed(p, f.length).toLongLong(&ok);
                if (!ok)
                    return {};
            }
            return memo->read(block, m_memoCodePage ? *m_memoCodePage : *m_codePage);
        }
        default:
            break;
        }
        int length = f.length;
        if (nullFlag(rec, f.varBit) && length > 0)
            length = std::min<int>(uchar(p[length - 1]), length - 1);
        if (f.type == 'Q' || f.type == 'W')
            return {};
        // Character data: trailing blanks belong to the field, not the value.
        while (length > 0 && (p[length - 1] == ' ' || p[length - 1] == '\0'))
            --length;
        if (length == 0)
            return {};
        // Plain ASCII reads the same in every code page: it is handed on as
        // UTF-8 where it lies, without a copy.
        if (isAscii(p, length))
            return QByteArray::fromRawData(p, length);
        return m_codePage->decode(p, length);
    }

    static bool isAscii(const char *p, int n) {
        quint64 high = 0;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            quint64 word;
            std::memcpy(&word, p + i, 8);
            high |= word;
        }
        for (; i < n; ++i)
            high |= uchar(p[i]);
        return (high & 0x8080808080808080ULL) == 0;
    }

    QString m_path;
    QFile m_file;
    bool m_visualFoxPro = false;
    bool m_foxProMemo = false;
    int m_headerLength = 0;
    int m_recordLength = 0;
    qint64 m_records = 0;
    int m_nullFlags = -1;
    std::unique_ptr<TCodePage> m_codePage;
    std::unique_ptr<TCodePage> m_memoCodePage; // null: m_codePage
    std::vector<DbfField> m_fields;
    bool m_hasMemo = false;
    QString m_memoPath; // empty: the memo file is missing
};

void readDbfInto(const QString &file, const QString &table, TTableSink &sink) {
    DbfTable dbf(file);
    sink.beginTable(table, dbf.columns());
    sink.expectRows(dbf.records());
    dbf.read([&](const std::vector<QVariant> &values) { sink.addRow(values); }, true);
    sink.endTable();
}

QString tableFile(const QString &folder, const QString &table) {
    TableFiles::requireFolder(folder);
    QString file = TableFiles::find(folder, table, kDbfExtensions);
    if (file.isEmpty())
        throw EDatabaseError(
            QStringLiteral("Could not find table '%1' in '%2'").arg(table, folder));
    return file;
}

class DbfReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &folder) override {
        return TableFiles::baseNames(folder, kDbfExtensions);
    }
    void readTable(const QString &folder, const QString &table, TTableSink &sink) override {
        readDbfInto(tableFile(folder, table), table, sink);
    }
};

// The file of a table as a container's PROPERTY memo gives it: the memo is
// a run of entries, each a 32-bit little-endian length (the whole entry),
// two bytes of kind, one byte of property id and the value; id 1 is the
// path of the table's file, zero-terminated, as the container's author
// wrote it (relative to the container or a Windows path). Empty if none.
QString dbcTablePath(const QByteArray &property) {
    for (qsizetype at = 0; at + 7 <= property.size();) {
        const qint64 length = qFromLittleEndian<quint32>(property.constData() + at);
        if (length < 7)
            break;
        const qsizetype end = qsizetype(std::min<qint64>(at + length, property.size()));
        if (uchar(property[at + 6]) == 1) {
            QByteArray path = property.mid(at + 7, end - at - 7);
            if (const qsizetype nul = path.indexOf('\0'); nul >= 0)
                path.truncate(nul);
            return QString::fromLatin1(path);
        }
        at = end;
    }
    return {};
}

// A Visual FoxPro database container is itself a table: one row per
// object, the tables among them with OBJECTTYPE "Table"; a table's file is
// the path in its PROPERTY memo. Tables are listed by their files' names as
// they are on disk, as the folder types list them (a real container's own
// name may differ: "expense_categories" for "expense categories.dbf"), and
// open by that name or by the container's.
class DbcReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &folder) override {
        QStringList names;
        for (const Entry &e : entries(folder)) {
            const QString name = listedName(folder, e);
            if (!names.contains(name, Qt::CaseInsensitive))
                names.append(name);
        }
        return names;
    }
    QString listedTableFor(const QString &folder, const QString &name) override {
        for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
            for (const Entry &e : entries(folder))
                if (e.name.compare(name, cs) == 0)
                    return listedName(folder, e);
        return {};
    }
    void readTable(const QString &folder, const QString &table, TTableSink &sink) override {
        const std::vector<Entry> all = entries(folder);
        std::vector<QString> listed;
        listed.reserve(all.size());
        for (const Entry &e : all)
            listed.push_back(listedName(folder, e));
        // The name as listed first, then the container's; the exact name
        // before one in another letter case (the engine's names ignore it).
        const Entry *found = nullptr;
        for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
            for (size_t i = 0; i < all.size() && !found; ++i)
                if (listed[i].compare(table, cs) == 0)
                    found = &all[i];
            for (size_t i = 0; i < all.size() && !found; ++i)
                if (all[i].name.compare(table, cs) == 0)
                    found = &all[i];
        }
        if (!found)
            throw EDatabaseError(QStringLiteral("Could not find table '%1' in the database "
                                                "container of '%2'")
                                     .arg(table, folder));
        readDbfInto(fileOf(folder, *found), table, sink);
    }

private:
    struct Entry {
        QString name;
        QString path; // from the container, maybe empty
    };

    static std::vector<Entry> entries(const QString &folder) {
        std::vector<Entry> found;
        for (const QString &base : TableFiles::baseNames(folder, {QStringLiteral("dbc")})) {
            const QString path = TableFiles::find(folder, base, {QStringLiteral("dbc")});
            DbfTable dbc(path);
            const int type = dbc.fieldIndex(QStringLiteral("OBJECTTYPE"));
            const int name = dbc.fieldIndex(QStringLiteral("OBJECTNAME"));
            const int property = dbc.fieldIndex(QStringLiteral("PROPERTY"));
            if (type < 0 || name < 0)
                fail(path, QStringLiteral("not a FoxPro database container"));
            // Without its memo file (.dct) the container still names its
            // tables; their files are then found by name.
            const bool memos =
                property >= 0 && !TableFiles::sibling(path, {QStringLiteral("dct")}).isEmpty();
            dbc.setMemoCodePage("ISO-8859-1");
            dbc.read(
                [&](const std::vector<QVariant> &values) {
                    if (values[size_t(type)].toString().trimmed() != QLatin1String("Table"))
                        return;
                    Entry e;
                    // Character fields are padded with blanks at the end only.
                    QString n = values[size_t(name)].toString();
                    while (n.endsWith(QLatin1Char(' ')))
                        n.chop(1);
                    e.name = n;
                    if (memos)
                        e.path = dbcTablePath(values[size_t(property)].toString().toLatin1());
                    found.push_back(e);
                },
                memos);
        }
        return found;
    }

    // The base name of the table's file when it is there; the container's
    // name otherwise (opening it then says the file is missing).
    static QString listedName(const QString &folder, const Entry &e) {
        try {
            return QFileInfo(fileOf(folder, e)).completeBaseName();
        } catch (const EDatabaseError &) {
            return e.name;
        }
    }

    // The container's path made local: its folder (backslashes or slashes)
    // under the container's folder, the file found whatever the letter case;
    // a path that leads nowhere here falls back to a file of the table's
    // name in the container's folder.
    static QString fileOf(const QString &folder, const Entry &e) {
        if (!e.path.isEmpty()) {
            QString rel = e.path;
            rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
            const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
            const QString dir = slash < 0 ? QString() : rel.left(slash);
            const QFileInfo file(rel.mid(slash + 1));
            const bool absolute =
                rel.startsWith(QLatin1Char('/')) || (rel.size() > 1 && rel[1] == QLatin1Char(':'));
            QStringList tryDirs;
            if (!dir.isEmpty() && !absolute)
                tryDirs << folder + QLatin1Char('/') + dir;
            tryDirs << folder;
            for (const QString &d : tryDirs) {
                if (!QFileInfo(d).isDir())
                    continue;
                QString found = TableFiles::find(
                    d, file.completeBaseName(),
                    {file.suffix().isEmpty() ? QStringLiteral("dbf") : file.suffix()});
                if (!found.isEmpty())
                    return found;
            }
        }
        return tableFile(folder, e.name);
    }
};

} // namespace

std::unique_ptr<TLegacyReader> MakeDbfReader() {
    return std::make_unique<DbfReader>();
}

std::unique_ptr<TLegacyReader> MakeFoxProDbcReader() {
    return std::make_unique<DbcReader>();
}
