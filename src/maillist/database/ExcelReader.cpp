// Excel workbooks, BIFF2 to BIFF8, read by our own code. FreeXL returns no
// sheets for some BIFF5/7 files and does not read BIFF2; the record layouts
// are small and stable, and reading them straight from the mapped file
// (without building a cell model first) is several times faster than any
// library at hand. BIFF5 and BIFF8 live in the "Book" or "Workbook" stream
// of an OLE2 compound file; BIFF2 to BIFF4 files are the bare stream.
#include "LegacyReader.h"
#include "OleCompoundFile.h"
#include "SheetTable.h"

#include "base/Exceptions.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Record numbers.
enum : quint16 {
    // Each BIFF version has its own BOF number; readGlobals takes the version from it.
    BOF2 = 0x0009,
    BOF3 = 0x0209,
    BOF4 = 0x0409,
    BOF5 = 0x0809,
    EOF_ = 0x000A,
    BLANK2 = 0x0001,
    INTEGER2 = 0x0002,
    NUMBER2 = 0x0003,
    LABEL2 = 0x0004,
    BOOLERR2 = 0x0005,
    FORMULA = 0x0006, // BIFF2, BIFF5 and BIFF8
    STRING2 = 0x0007,
    FORMAT23 = 0x001E,
    DATEMODE = 0x0022,
    CONTINUE = 0x003C,
    CODEPAGE = 0x0042,
    XF2 = 0x0043,
    BOUNDSHEET = 0x0085,
    BUNDLESHEET = 0x008F,
    MULRK = 0x00BD,
    RSTRING = 0x00D6,
    XF5 = 0x00E0,
    SST = 0x00FC,
    LABELSST = 0x00FD,
    NUMBER = 0x0203,
    LABEL = 0x0204,
    BOOLERR = 0x0205,
    FORMULA3 = 0x0206,
    STRING = 0x0207,
    XF3 = 0x0243,
    RK = 0x027E,
    FORMULA4 = 0x0406,
    FORMAT = 0x041E,
    XF4 = 0x0443,
};

// Little-endian reads from the record bytes, independent of pointer alignment.
quint16 u16(const uchar *p) {
    return quint16(p[0] | (p[1] << 8));
}
quint32 u32(const uchar *p) {
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}
// memcpy reads the eight bytes without any alignment requirement on p.
double f64(const uchar *p) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// Bit 1 set: the upper 30 bits are a signed integer, and the arithmetic shift keeps the sign. Bit
// 1 clear: the upper 30 bits become the high bits of a double whose low 32 bits are zero. Bit 0
// divides by 100. For example, 0x192 gives 400 >> 2 = 100, and 0x193 gives 1.0.
double rkValue(quint32 rk) {
    double v;
    if (rk & 2) {
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100.0 : v;
}

// Codes not listed here show as "#N/A".
QString errorText(uchar code) {
    switch (code) {
    case 0x00:
        return QStringLiteral("#NULL!");
    case 0x07:
        return QStringLiteral("#DIV/0!");
    case 0x0F:
        return QStringLiteral("#VALUE!");
    case 0x17:
        return QStringLiteral("#REF!");
    case 0x1D:
        return QStringLiteral("#NAME?");
    case 0x24:
        return QStringLiteral("#NUM!");
    default:
        return QStringLiteral("#N/A");
    }
}

// Built-in format ids that count as dates even without a FORMAT record.
bool builtinDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// pos is where the four-byte header starts in the stream; data points at the len payload bytes
// that the stream reader handed out.
struct Record {
    quint16 id = 0;
    qint64 pos = 0;
    qint64 len = 0;
    const uchar *data = nullptr;
};

struct SheetEntry {
    QString name;
    qint64 offset = -1; // of its BOF in the stream; -1: the stream itself
};

// Construction maps the whole file, selects the workbook stream and reads the globals, so a
// constructed Workbook already knows its sheets, shared strings and date styles. The mapping lives
// as long as m_file.
class Workbook {
public:
    explicit Workbook(const QString &fileName) : m_fileName(fileName), m_file(fileName) {
        if (!m_file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("it cannot be opened (%1)").arg(m_file.errorString()));
        m_size = m_file.size();
        // An empty file is not mapped; openStream reports it instead.
        if (m_size > 0) {
            m_data = m_file.map(0, m_size);
            if (!m_data)
                fail(QStringLiteral("it cannot be read"));
        }
        openStream();
        readGlobals();
    }

    const std::vector<SheetEntry> &sheets() const { return m_sheets; }

    void scanSheet(const SheetEntry &sheet, const Sheet::TCellVisitor &visit, bool values);

    [[noreturn]] void fail(const QString &why) const {
        throw EDatabaseError(QStringLiteral("The Excel workbook %1 cannot be read: %2.")
                                 .arg(QDir::toNativeSeparators(m_fileName), why));
    }

private:
    void openStream();
    void readGlobals();
    bool next(TOleStreamReader &in, Record &r);
    void global(const Record &r);
    void readSst(TOleStreamReader &in, const Record &first);
    // An XF index outside the list counts as "not a date".
    bool xfIsDate(quint32 xf) const { return xf < m_xfDate.size() && m_xfDate[xf]; }
    bool formatIsDate(int id) const;
    QString byteString(const uchar *p, qint64 avail, int lenBytes) const;
    QString unicodeString(const uchar *p, qint64 avail, int lenBytes) const;
    // BIFF8 strings carry a flags byte after the length; older ones are bytes in the workbook's
    // code page.
    QString anyString(const uchar *p, qint64 avail, int lenBytes) const {
        return m_biff >= 8 ? unicodeString(p, avail, lenBytes) : byteString(p, avail, lenBytes);
    }
    // A date turns the serial number into a date, honouring the workbook's 1904 mode.
    QVariant number(double v, bool date) const {
        return date ? Sheet::DateFromSerial(v, m_1904) : QVariant(v);
    }

    QString m_fileName;
    QFile m_file;
    qint64 m_size = 0;
    const uchar *m_data = nullptr;
    TOleStream m_stream;
    // Stays 8 only until readGlobals reads the first BOF.
    int m_biff = 8;
    bool m_1904 = false;
    TSheetCodec m_codec;
    std::map<int, bool> m_formatDate; // BIFF5+: by format id
    std::vector<bool> m_formatList;   // BIFF2-4: by order of FORMAT records
    // One entry per XF record in file order, saying whether its format is a date; a cell's XF
    // number indexes it.
    std::vector<bool> m_xfDate;
    // All shared strings decoded into one UTF-16 buffer; m_sst slices it by index.
    std::u16string m_sstText;
    std::vector<std::pair<quint32, quint32>> m_sst; // start, length in m_sstText
    std::vector<SheetEntry> m_sheets;
    std::vector<QString> m_bundleNames;
};

// A compound file must hold a "Workbook" or "Book" stream, and an empty error from open means no
// such stream was found. A file starting with "PK" gets its own message. Any other file is taken
// as a bare BIFF2-4 stream.
void Workbook::openStream() {
    if (m_size == 0)
        fail(QStringLiteral("the file is empty"));
    if (TOleStream::isCompoundFile(m_data, m_size)) {
        QString error;
        if (!m_stream.open(m_data, m_size, {QStringLiteral("Workbook"), QStringLiteral("Book")},
                           &error)) {
            if (!error.isEmpty())
                fail(QStringLiteral("the file is damaged (%1)").arg(error));
            fail(QStringLiteral("it holds no workbook stream (not an Excel 5.0 to 2003 file)"));
        }
        return;
    }
    if (m_size >= 4 && m_data[0] == 'P' && m_data[1] == 'K')
        fail(QStringLiteral("it is a zip file (an Excel 2007 or later workbook, .xlsx), not a "
                            ".xls workbook"));
    m_stream.openRaw(m_data, m_size);
}

// Returns false at a clean end, when fewer than four header bytes remain. A payload that runs past
// the end is an error instead.
bool Workbook::next(TOleStreamReader &in, Record &r) {
    r.pos = in.pos();
    if (in.size() - r.pos < 4)
        return false;
    const uchar *h = in.take(4);
    r.id = u16(h);
    r.len = u16(h + 2);
    r.data = in.take(r.len);
    if (!r.data)
        fail(QStringLiteral("the file is truncated (a record runs past its end at byte %1)")
                 .arg(r.pos));
    return true;
}

// The length prefix is lenBytes wide and is clamped to the bytes present. For example, avail 5,
// lenBytes 1 and p[0] = 10 decode 4 bytes.
QString Workbook::byteString(const uchar *p, qint64 avail, int lenBytes) const {
    if (avail < lenBytes)
        return {};
    const qint64 n = std::min<qint64>(lenBytes == 1 ? p[0] : u16(p), avail - lenBytes);
    return m_codec.decode(reinterpret_cast<const char *>(p + lenBytes), qsizetype(n));
}

// Flags bit 0 selects two-byte characters; otherwise each byte is one Latin-1 character. Only the
// counts of rich-text runs and phonetic data come before the characters, so only those are skipped
// here.
QString Workbook::unicodeString(const uchar *p, qint64 avail, int lenBytes) const {
    if (avail < lenBytes + 1)
        return {};
    qint64 n = lenBytes == 1 ? p[0] : u16(p);
    const uchar flags = p[lenBytes];
    qint64 at = lenBytes + 1;
    if (flags & 0x08)
        at += 2; // rich-text run count
    if (flags & 0x04)
        at += 4; // phonetic data size
    if (at > avail)
        return {};
    if (flags & 0x01) {
        n = std::min(n, (avail - at) / 2);
        QString s(qsizetype(n), Qt::Uninitialized);
        char16_t *d = reinterpret_cast<char16_t *>(s.data());
        for (qint64 i = 0; i < n; ++i)
            d[i] = u16(p + at + 2 * i);
        return s;
    }
    n = std::min(n, avail - at);
    return QString::fromLatin1(reinterpret_cast<const char *>(p + at), qsizetype(n));
}

// In BIFF5+, a format id is either a built-in date id or the id of a FORMAT record. In BIFF2-4,
// the id is the position among the FORMAT records read so far; only when there are none do the
// built-in ids apply.
bool Workbook::formatIsDate(int id) const {
    if (m_biff >= 5) {
        if (builtinDateFormat(id))
            return true;
        const auto it = m_formatDate.find(id);
        return it != m_formatDate.end() && it->second;
    }
    if (id >= 0 && size_t(id) < m_formatList.size())
        return m_formatList[size_t(id)];
    return m_formatList.empty() && builtinDateFormat(id);
}

// Records of the workbook's globals; in BIFF2 to BIFF4 they stand at the
// head of the worksheet itself.
void Workbook::global(const Record &r) {
    // Because an XF's date flag is worked out when the XF record is read, the FORMAT records must
    // come before the XFs that use them, as they do in file order.
    const uchar *d = r.data;
    switch (r.id) {
    case CODEPAGE:
        if (r.len >= 2)
            m_codec = TSheetCodec(u16(d));
        break;
    case DATEMODE:
        if (r.len >= 2)
            m_1904 = u16(d) == 1;
        break;
    case FORMAT23:
    case FORMAT: {
        QString code;
        int id = -1;
        // BIFF8 FORMAT: id, then a string with a two-byte length. BIFF5/7: id, then a one-byte
        // length. BIFF4: two skipped bytes. BIFF2/3 FORMAT23: the string alone.
        if (m_biff >= 8 && r.id == FORMAT) {
            id = r.len >= 2 ? u16(d) : -1;
            code = unicodeString(d + 2, r.len - 2, 2);
        } else if (m_biff >= 5 && r.id == FORMAT) {
            id = r.len >= 2 ? u16(d) : -1;
            code = byteString(d + 2, r.len - 2, 1);
        } else if (r.id == FORMAT) {
            code = byteString(d + 2, r.len - 2, 1); // BIFF4: two unused bytes first
        } else {
            code = byteString(d, r.len, 1);
        }
        const bool date = Sheet::IsDateFormat(code);
        if (m_biff >= 5) {
            if (id >= 0)
                m_formatDate[id] = date;
        } else {
            m_formatList.push_back(date);
        }
        break;
    }
    case XF2:
        // The format index sits in the low six bits of the third byte.
        if (r.len >= 3)
            m_xfDate.push_back(formatIsDate(d[2] & 0x3F));
        break;
    case XF3:
    case XF4:
        if (r.len >= 2)
            m_xfDate.push_back(formatIsDate(d[1]));
        break;
    case XF5:
        if (r.len >= 4)
            m_xfDate.push_back(formatIsDate(u16(d + 2)));
        break;
    default:
        break;
    }
}

// The count at offset 4 bounds how many strings are read, and the strings start at offset 8. Each
// string is stored even when the data ends inside it, so the indices of the earlier strings stay
// right.
void Workbook::readSst(TOleStreamReader &in, const Record &first) {
    // The table and the CONTINUE records after it, joined; a string's
    // characters may break at a join, and each piece then starts with a
    // fresh flags byte.
    QByteArray all(reinterpret_cast<const char *>(first.data), qsizetype(first.len));
    std::vector<qint64> joins;
    Record r;
    while (true) {
        // The record after the last CONTINUE is pushed back so that readGlobals reads it itself.
        const qint64 back = in.pos();
        if (!next(in, r))
            break;
        if (r.id != CONTINUE) {
            in.seek(back);
            break;
        }
        joins.push_back(all.size());
        all.append(reinterpret_cast<const char *>(r.data), qsizetype(r.len));
    }
    const uchar *p = reinterpret_cast<const uchar *>(all.constData());
    const qint64 size = all.size();
    if (size < 8)
        return;
    qint64 pos = 8;
    size_t join = 0;
    // Gives the first join at or after pos, or the end of the joined data, so a character run
    // never crosses into the next piece.
    auto toJoin = [&]() {
        while (join < joins.size() && joins[join] < pos)
            ++join;
        return join < joins.size() ? joins[join] : size;
    };
    const quint32 declared = u32(p + 4);
    // Each string takes at least three bytes.
    m_sst.reserve(std::min<quint64>(declared, quint64(size / 3)));
    m_sstText.reserve(size_t(size));
    auto skip = [&](qint64 n) { pos = std::min(size, pos + n); };
    while (m_sst.size() < declared && pos + 3 <= size) {
        qint64 count = u16(p + pos);
        uchar flags = p[pos + 2];
        pos += 3;
        qint64 runs = 0, ext = 0;
        if (flags & 0x08) {
            if (pos + 2 > size)
                break;
            runs = u16(p + pos);
            pos += 2;
        }
        if (flags & 0x04) {
            if (pos + 4 > size)
                break;
            ext = u32(p + pos);
            pos += 4;
        }
        const quint32 start = quint32(m_sstText.size());
        while (count > 0) {
            qint64 end = toJoin();
            // At a join, the new piece's flags byte may switch between one- and two-byte
            // characters within the same string.
            if (pos >= end) {
                if (pos >= size)
                    break;
                // A new CONTINUE piece: its first byte gives the width.
                flags = p[pos];
                ++pos;
                ++join;
                end = toJoin();
            }
            if (flags & 0x01) {
                const qint64 n = std::min(count, (end - pos) / 2);
                for (qint64 i = 0; i < n; ++i)
                    m_sstText.push_back(u16(p + pos + 2 * i));
                pos += 2 * n;
                count -= n;
                // A single byte left before a join cannot hold a two-byte character, so reading
                // moves on to the join.
                if (n == 0)
                    pos = end; // an odd byte before a join
            } else {
                const qint64 n = std::min(count, end - pos);
                for (qint64 i = 0; i < n; ++i)
                    m_sstText.push_back(p[pos + i]);
                pos += n;
                count -= n;
            }
        }
        m_sst.emplace_back(start, quint32(m_sstText.size()) - start);
        // Rich-text runs take four bytes each, followed by the phonetic block; skip never moves
        // past the end.
        skip(4 * runs);
        skip(ext);
    }
}

// Two bytes are checked first, so that a non-workbook gets the plain message before any record is
// parsed. The BOF number then gives the version. In a BOF5, a version word of 0x0600 gives 8,
// 0x0500 gives 5, and any other word follows the stream's name.
void Workbook::readGlobals() {
    TOleStreamReader in(m_stream);
    Record r;
    const uchar *head = in.take(2);
    const quint16 first = head ? u16(head) : 0;
    if (first != BOF2 && first != BOF3 && first != BOF4 && first != BOF5)
        fail(QStringLiteral("it is not an Excel workbook"));
    in.seek(0);
    if (!next(in, r) || r.len < 4 || (r.id != BOF2 && r.id != BOF3 && r.id != BOF4 && r.id != BOF5))
        fail(QStringLiteral("it is not an Excel workbook"));
    if (r.id == BOF2)
        m_biff = 2;
    else if (r.id == BOF3)
        m_biff = 3;
    else if (r.id == BOF4)
        m_biff = 4;
    else
        m_biff = (u16(r.data) == 0x0600 ||
                  (u16(r.data) != 0x0500 &&
                   m_stream.name().compare(u"Workbook", Qt::CaseInsensitive) == 0))
                     ? 8
                     : 5;
    const quint16 type = u16(r.data + 2);
    // A BIFF2-4 file that is not a workbook is a single worksheet; scanSheet then starts from
    // offset 0 and reads its globals inline.
    if (m_biff < 5 && type != 0x0100) {
        // A single worksheet: the whole stream is the sheet.
        m_sheets.push_back({QStringLiteral("Sheet 1"), -1});
        return;
    }
    if (m_biff >= 5 && type != 0x0005)
        fail(QStringLiteral("it does not start with a workbook's globals"));
    // Globals until their EOF: formats, styles, code page, strings, sheets.
    while (next(in, r)) {
        if (r.id == EOF_)
            break;
        if (r.id == SST && m_biff >= 8) {
            readSst(in, r);
        } else if (r.id == BOUNDSHEET && r.len >= 6) {
            // Worksheets only: charts, macro sheets and modules are no tables.
            if (m_biff >= 5 && r.data[5] != 0)
                continue;
            // The sheet's offset is that of its BOF within the stream.
            m_sheets.push_back({anyString(r.data + 6, r.len - 6, 1), qint64(u32(r.data))});
        } else if (r.id == BUNDLESHEET && r.len >= 6) {
            m_bundleNames.push_back(byteString(r.data + 6, r.len - 6, 1));
        } else {
            global(r);
        }
    }
    // Each BOF4 seen advances index, including those of sheets of other types, so names stay
    // matched with the BUNDLESHEET records by position.
    if (m_biff == 4) {
        // An Excel 4.0 workbook: its worksheets follow the globals, each
        // with its own BOF, named by the BUNDLESHEET records in order.
        size_t index = 0;
        while (true) {
            const qint64 at = in.pos();
            if (!next(in, r))
                break;
            if (r.id == BOF4 && r.len >= 4) {
                const quint16 sheetType = u16(r.data + 2);
                if (sheetType == 0x0010)
                    m_sheets.push_back({index < m_bundleNames.size()
                                            ? m_bundleNames[index]
                                            : QStringLiteral("Sheet%1").arg(index + 1),
                                        at});
                ++index;
            }
        }
    }
}

// With values false, shared strings report only true when non-empty and null when empty, which
// saves building the strings. Cells are reported only at depth 1, that is, outside embedded
// charts.
void Workbook::scanSheet(const SheetEntry &sheet, const Sheet::TCellVisitor &visit, bool values) {
    TOleStreamReader in(m_stream);
    if (!in.seek(sheet.offset < 0 ? 0 : sheet.offset))
        fail(QStringLiteral("sheet \"%1\" lies outside the file").arg(sheet.name));
    Record r;
    if (!next(in, r) || (r.id != BOF2 && r.id != BOF3 && r.id != BOF4 && r.id != BOF5))
        fail(QStringLiteral("sheet \"%1\" does not start where the workbook says").arg(sheet.name));
    const bool ownGlobals = m_biff < 5;
    // A BIFF2-4 sheet carries its own formats and XFs, so the lists are emptied here and rebuilt
    // from this sheet's records by the default case.
    if (ownGlobals) {
        m_formatList.clear();
        m_xfDate.clear();
        m_formatDate.clear();
    }
    int depth = 1;
    // A formula whose text result follows in a STRING record.
    bool pendingString = false;
    quint32 pendingRow = 0, pendingCol = 0;
    while (depth > 0) {
        if (!next(in, r))
            fail(QStringLiteral("the file is truncated (sheet \"%1\" ends without its end record)")
                     .arg(sheet.name));
        const uchar *d = r.data;
        const qint64 n = r.len;
        // A formula's string result counts only if its STRING record comes next, with just the
        // listed records allowed in between.
        if (pendingString && r.id != STRING && r.id != STRING2 && r.id != 0x04BC &&
            r.id != 0x0221 && r.id != 0x0021 && r.id != 0x0236 && r.id != 0x0036)
            pendingString = false; // no STRING after its formula (or after SHRFMLA/ARRAY/TABLE)
        switch (r.id) {
        case BOF2:
        case BOF3:
        case BOF4:
        case BOF5:
            ++depth; // an embedded chart
            break;
        case EOF_:
            --depth;
            break;
        case NUMBER:
            if (depth == 1 && n >= 14)
                visit(u16(d), u16(d + 2), number(f64(d + 6), xfIsDate(u16(d + 4))));
            break;
        case RK:
            if (depth == 1 && n >= 10)
                visit(u16(d), u16(d + 2), number(rkValue(u32(d + 6)), xfIsDate(u16(d + 4))));
            break;
        case MULRK:
            if (depth == 1 && n >= 6) {
                const quint32 row = u16(d);
                quint32 col = u16(d + 2);
                // Each entry is six bytes, an XF followed by an RK value, starting at offset 4;
                // the last two bytes hold the last column. With n = 24, entries are read at 4, 10
                // and 16.
                for (qint64 at = 4; at + 6 <= n - 2; at += 6, ++col)
                    visit(row, col, number(rkValue(u32(d + at + 2)), xfIsDate(u16(d + at))));
            }
            break;
        case LABELSST:
            if (depth == 1 && n >= 10) {
                const quint32 index = u32(d + 6);
                // An index beyond the shared-string table is skipped.
                if (index < m_sst.size()) {
                    const auto &[start, len] = m_sst[index];
                    if (!values)
                        visit(u16(d), u16(d + 2), len ? QVariant(true) : QVariant());
                    else
                        visit(u16(d), u16(d + 2),
                              QString(reinterpret_cast<const QChar *>(m_sstText.data() + start),
                                      qsizetype(len)));
                }
            }
            break;
        case LABEL:
        case RSTRING:
            if (depth == 1 && n >= 8)
                visit(u16(d), u16(d + 2), anyString(d + 6, n - 6, 2));
            break;
        case BOOLERR:
            if (depth == 1 && n >= 8)
                visit(u16(d), u16(d + 2), d[7] ? QVariant(errorText(d[6])) : QVariant(d[6] != 0));
            break;
        case FORMULA:
        case FORMULA3:
        case FORMULA4: {
            const int at = m_biff == 2 ? 7 : 6; // BIFF2 cells carry three attribute bytes
            if (depth != 1 || n < at + 8)
                break;
            const quint32 row = u16(d), col = u16(d + 2);
            const uchar *res = d + at;
            // When the last two result bytes are not 0xFFFF, the eight bytes are a double.
            // Otherwise the first byte selects a text result still to come, a logical or an error,
            // and any other selector reports no cell.
            if (u16(res + 6) != 0xFFFF) {
                // BIFF2 keeps the format index in the cell itself; later versions go through the
                // XF.
                const bool date = m_biff == 2 ? formatIsDate(d[5] & 0x3F) : xfIsDate(u16(d + 4));
                visit(row, col, number(f64(res), date));
            } else if (res[0] == 0) {
                pendingString = true;
                pendingRow = row;
                pendingCol = col;
            } else if (res[0] == 1) {
                visit(row, col, QVariant(res[2] != 0));
            } else if (res[0] == 2) {
                visit(row, col, errorText(res[2]));
            }
            break;
        }
        case STRING:
        case STRING2:
            if (pendingString && depth == 1)
                visit(pendingRow, pendingCol,
                      r.id == STRING2 ? byteString(d, n, 1) : anyString(d, n, 2));
            pendingString = false;
            break;
        case INTEGER2:
            // The value is an unsigned 16-bit integer.
            if (m_biff == 2 && n >= 9)
                visit(u16(d), u16(d + 2), number(u16(d + 7), formatIsDate(d[5] & 0x3F)));
            break;
        case NUMBER2:
            if (m_biff == 2 && n >= 15)
                visit(u16(d), u16(d + 2), number(f64(d + 7), formatIsDate(d[5] & 0x3F)));
            break;
        case LABEL2:
            if (m_biff == 2 && n >= 8)
                visit(u16(d), u16(d + 2), byteString(d + 7, n - 7, 1));
            break;
        case BOOLERR2:
            if (m_biff == 2 && n >= 9)
                visit(u16(d), u16(d + 2), d[8] ? QVariant(errorText(d[7])) : QVariant(d[7] != 0));
            break;
        default:
            // In BIFF2-4, format and XF records appear inside the sheet and update the lists as
            // they come.
            if (ownGlobals && depth == 1)
                global(r);
            break;
        }
    }
}

class ExcelReader final : public TLegacyReader {
public:
    QStringList tableNames(const QString &databaseName) override {
        const Workbook &book = open(databaseName);
        QStringList names;
        for (const SheetEntry &s : book.sheets())
            names << s.name;
        return names;
    }

    void readTable(const QString &databaseName, const QString &table, TTableSink &sink) override {
        Workbook &book = open(databaseName);
        // An exact match is tried first, then one that ignores letter case.
        const SheetEntry *sheet = find(book, table);
        // Older projects name a sheet as the DAO engine did, "Name$".
        if (!sheet && table.endsWith(u'$'))
            sheet = find(book, table.chopped(1));
        if (!sheet)
            throw EDatabaseError(QStringLiteral("The Excel workbook %1 has no sheet named \"%2\".")
                                     .arg(QDir::toNativeSeparators(databaseName), table));
        // EmitTable receives a scanner it can call as often as it needs; each call reads the sheet
        // again from the mapped stream.
        Sheet::EmitTable(
            sheet->name,
            [&](const Sheet::TCellVisitor &visit, bool values) {
                book.scanSheet(*sheet, visit, values);
            },
            sink);
    }

private:
    // The tables of a workbook are listed and then read one by one: the
    // workbook read last is kept while the file stays as it was, so that
    // its shared strings are decoded once.
    Workbook &open(const QString &fileName) {
        // The cached workbook is reused only while the path, size and modification time all match.
        const QFileInfo info(fileName);
        const QDateTime modified = info.lastModified();
        if (!m_book || m_path != fileName || m_size != info.size() || m_modified != modified) {
            // The old workbook is freed before the new one is built. If construction throws,
            // m_book stays empty and the next call tries again.
            m_book.reset();
            m_book = std::make_unique<Workbook>(fileName);
            m_path = fileName;
            m_size = info.size();
            m_modified = modified;
        }
        return *m_book;
    }

    std::unique_ptr<Workbook> m_book;
    QString m_path;
    // A size of -1 cannot match any file, even before the first open.
    qint64 m_size = -1;
    QDateTime m_modified;

    static const SheetEntry *find(const Workbook &book, const QString &name) {
        for (const SheetEntry &s : book.sheets())
            if (s.name == name)
                return &s;
        for (const SheetEntry &s : book.sheets())
            if (s.name.compare(name, Qt::CaseInsensitive) == 0)
                return &s;
        return nullptr;
    }
};

} // namespace

// The only way out of this file to the reader; the caller owns the result.
std::unique_ptr<TLegacyReader> MakeExcelReader() {
    return std::make_unique<ExcelReader>();
}
