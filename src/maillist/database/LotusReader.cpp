// Lotus 1-2-3 worksheets (.wk1, .wk3, .wk4), read by our own code: libwps
// gives "nan" for the cached text of formula cells and loses line breaks in
// labels, and the three record layouts are small. A Lotus database is a
// folder; each worksheet file in it is one table, named by the file's base
// name, holding the file's first sheet (WK3 and WK4 files may hold more,
// which a mailing list does not use). Numbers formatted as dates or times
// are dates.
#include "LegacyReader.h"
#include "SheetTable.h"

#include "base/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

quint16 u16(const uchar *p) {
    return quint16(p[0] | (p[1] << 8));
}
quint32 u32(const uchar *p) {
    return quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24);
}

// The 10-byte extended reals of WK3 and WK4; false for the special values
// (errors, N/A, and the mark of a text result).
bool extended(const uchar *p, double *out) {
    quint64 mantissa;
    std::memcpy(&mantissa, p, 8);
    const quint16 se = u16(p + 8);
    const int exponent = se & 0x7FFF;
    if (exponent == 0x7FFF)
        return false;
    const double v = mantissa == 0 ? 0.0 : std::ldexp(double(mantissa), exponent - 16383 - 63);
    *out = (se & 0x8000) ? -v : v;
    return true;
}

// The packed 4-byte numbers of 1-2-3 97 and later.
double packed(quint32 u) {
    double v = double(u >> 6);
    if (u & 0x20)
        v = -v;
    const double scale = std::pow(10.0, int(u & 15));
    return (u & 0x10) ? v / scale : v * scale;
}

double smallNumber(qint16 i) {
    if (!(i & 1))
        return double(i >> 1);
    static const int factors[8] = {5000, 500, -20, -200, -2000, -20000, -16, -64};
    const int f = factors[(i >> 1) & 7];
    const int n = i >> 4;
    return f > 0 ? double(n) * f : double(n) / -f;
}

// LMBCS, the character set of 1-2-3: ASCII, bytes from 0x80 in code page
// 850 (group 1), and group bytes that pick another code page for the next
// one or two bytes; group 0x0F carries control characters (0F 2D 0F 2A is
// CR LF, a line break inside a label) and 0x14 a UTF-16 character. Quattro
// Pro writes TAB, CR and LF as the bytes themselves.
class Lmbcs {
public:
    QString decode(const uchar *p, qint64 n) {
        QString out;
        out.reserve(qsizetype(n));
        qint64 i = 0;
        while (i < n) {
            const uchar b = p[i++];
            if (b == 0)
                break;
            // ASCII, and the raw control characters Quattro Pro writes for a
            // line break. Those are checked before the groups: TAB and LF are
            // no group bytes (0x09 and 0x0A have no code page), and taking
            // them for one would lose the break and eat the letter after it.
            if ((b >= 0x20 && b < 0x80) || b == '\t' || b == '\n' || b == '\r') {
                out.append(QChar(char16_t(b)));
            } else if (b >= 0x80) {
                out.append(group1(b));
            } else if (b == 0x0F) {
                if (i < n) {
                    const uchar c = p[i++];
                    if (c >= 0x20 && c < 0x40)
                        out.append(QChar(char16_t(c - 0x20)));
                    else if (c == '\t' || c == '\n' || c == '\r')
                        out.append(QChar(char16_t(c))); // a control given as itself
                    else if (c >= 0x80)
                        out.append(group1(c));
                }
            } else if (b == 0x14) {
                if (i + 2 <= n)
                    out.append(QChar(char16_t((p[i] << 8) | p[i + 1])));
                i += 2;
            } else if (b == 0x01) {
                if (i < n) {
                    const uchar c = p[i++];
                    out.append(c >= 0x80 ? group1(c) : QChar(char16_t(c)));
                }
            } else if (b >= 0x02 && b <= 0x0B) {
                if (i < n)
                    out.append(other(b, p + i, 1));
                ++i;
            } else if (b >= 0x10 && b <= 0x13) {
                if (i + 2 <= n)
                    out.append(other(b, p + i, 2));
                i += 2;
            }
        }
        return out;
    }

private:
    QChar group1(uchar b) {
        if (!m_cp850)
            m_cp850 = std::make_unique<TSheetCodec>(850);
        const char c = char(b);
        return m_cp850->decode(&c, 1).at(0);
    }
    QString other(uchar group, const uchar *p, int n) {
        static const int pages[20] = {0, 0,   851, 1255, 1256, 1251, 852, 0,   1254, 0,
                                      0, 874, 0,   0,    0,    0,    932, 949, 950,  936};
        const int page = pages[group];
        if (page == 0)
            return QStringLiteral("?");
        auto &codec = m_groups[group];
        if (!codec)
            codec = std::make_unique<TSheetCodec>(page);
        return codec->decode(reinterpret_cast<const char *>(p), n);
    }

    std::unique_ptr<TSheetCodec> m_cp850;
    std::array<std::unique_ptr<TSheetCodec>, 20> m_groups;
};

class Worksheet {
public:
    explicit Worksheet(const QString &fileName) : m_fileName(fileName), m_file(fileName) {
        if (!m_file.open(QIODevice::ReadOnly))
            fail(QStringLiteral("it cannot be opened (%1)").arg(m_file.errorString()));
        m_size = m_file.size();
        if (m_size < 6)
            fail(QStringLiteral("it is not a Lotus 1-2-3 worksheet"));
        m_data = m_file.map(0, m_size);
        if (!m_data)
            fail(QStringLiteral("it cannot be read"));
        if (u16(m_data) != 0 || u16(m_data + 2) < 2)
            fail(QStringLiteral("it is not a Lotus 1-2-3 worksheet"));
        m_version = u16(m_data + 4);
        if (m_version < 0x0404 || (m_version > 0x0406 && m_version < 0x1000) || m_version > 0x10FF)
            fail(QStringLiteral("it is not a Lotus 1-2-3 worksheet of a known version (0x%1)")
                     .arg(m_version, 4, 16, QLatin1Char('0')));
    }

    void scan(const Sheet::TCellVisitor &visit);

private:
    [[noreturn]] void fail(const QString &why) const {
        throw EDatabaseError(QStringLiteral("The Lotus worksheet %1 cannot be read: %2.")
                                 .arg(QDir::toNativeSeparators(m_fileName), why));
    }
    QString label(const uchar *p, qint64 n, bool prefixed) {
        // A label starts with its alignment prefix: ' left, " right, ^
        // centre, \ repeat, | a printer code.
        if (prefixed && n > 0 && std::strchr("'\"^\\|", p[0]) && p[0] != 0) {
            ++p;
            --n;
        }
        return m_lmbcs.decode(p, n);
    }
    static bool wk1DateFormat(uchar format) {
        if ((format & 0x70) != 0x70)
            return false;
        switch (format & 0x0F) {
        case 2:  // D1 dd-mmm-yy
        case 3:  // D2 dd-mmm
        case 4:  // D3 mmm-yy
        case 7:  // D6 hh:mm:ss AM/PM
        case 8:  // D7 hh:mm AM/PM
        case 9:  // D4 full international date
        case 10: // D5 partial international date
        case 11: // D8 full international time
        case 12: // D9 partial international time
            return true;
        default:
            return false;
        }
    }

    // WK3 and WK4 keep cell formats apart from the cells, in FORMAT records
    // of the first sheet: per row, 4-byte format words from column 0 on
    // (the low byte is the format byte of WK1; a word with its top bit set
    // is followed by a repeat count), or a copy of another row's formats.
    // The date-formatted column runs of each row are kept.
    void collectDateFormats();
    bool dateCell(quint32 row, quint32 col) const {
        const auto runs = m_dateRuns.find(row);
        if (runs == m_dateRuns.end())
            return false;
        for (const auto &[first, last] : runs->second)
            if (col >= first && col <= last)
                return true;
        return false;
    }

    QString m_fileName;
    QFile m_file;
    qint64 m_size = 0;
    const uchar *m_data = nullptr;
    quint16 m_version = 0;
    Lmbcs m_lmbcs;
    std::unordered_map<quint32, std::vector<std::pair<quint32, quint32>>> m_dateRuns;
};

void Worksheet::collectDateFormats() {
    for (qint64 pos = 0; pos + 4 <= m_size;) {
        const quint16 op = u16(m_data + pos);
        const qint64 n = u16(m_data + pos + 2);
        const uchar *d = m_data + pos + 4;
        if (n > m_size - pos - 4 || op == 0x0001)
            return; // the cell pass reports a truncated file
        pos += 4 + n;
        if (op != 0x0013 || n < 4 || d[0] != 0)
            continue;
        const quint32 row = u16(d + 2);
        if (d[1] == 2 && n >= 8) { // the formats of another row
            if (u16(d + 4) != 0)
                continue;
            const auto source = m_dateRuns.find(u16(d + 6));
            if (source != m_dateRuns.end())
                m_dateRuns[row] = source->second;
            else
                m_dateRuns.erase(row);
            continue;
        }
        if (d[1] != 0)
            continue;
        std::vector<std::pair<quint32, quint32>> runs;
        quint32 col = 0;
        for (qint64 o = 4; o + 4 <= n && col < 256;) {
            const quint32 word = u32(d + o);
            o += 4;
            quint32 count = 1;
            if ((word & 0x80000000u) && o < n)
                count = 1 + d[o++];
            if (wk1DateFormat(uchar(word & 0xFF)))
                runs.emplace_back(col, col + count - 1);
            col += count;
        }
        if (runs.empty())
            m_dateRuns.erase(row);
        else
            m_dateRuns[row] = std::move(runs);
    }
}

void Worksheet::scan(const Sheet::TCellVisitor &visit) {
    const bool wk1 = m_version < 0x1000;
    if (!wk1)
        collectDateFormats();
    qint64 pos = 0;
    // A formula whose text result follows in a STRING record.
    bool pending = false;
    quint32 pendingRow = 0, pendingCol = 0;
    while (true) {
        if (pos + 4 > m_size)
            fail(QStringLiteral("the file is truncated (it ends without its end record)"));
        const quint16 op = u16(m_data + pos);
        const qint64 n = u16(m_data + pos + 2);
        const uchar *d = m_data + pos + 4;
        if (n > m_size - pos - 4)
            fail(QStringLiteral("the file is truncated (a record runs past its end at byte %1)")
                     .arg(pos));
        pos += 4 + n;
        if (op == 0x0001)
            break; // EOF
        if (wk1) {
            // Cells: format byte, column, row, value.
            if (n < 5)
                continue;
            const uchar format = d[0];
            const quint32 col = u16(d + 1), row = u16(d + 3);
            auto number = [&](double v) {
                return wk1DateFormat(format) ? Sheet::DateFromSerial(v) : QVariant(v);
            };
            switch (op) {
            case 0x0D: // INTEGER
                if (n >= 7)
                    visit(row, col, number(qint16(u16(d + 5))));
                break;
            case 0x0E: // NUMBER
                if (n >= 13) {
                    double v;
                    std::memcpy(&v, d + 5, 8);
                    visit(row, col, number(v));
                }
                break;
            case 0x0F: // LABEL
                visit(row, col, label(d + 5, n - 5, true));
                break;
            case 0x10: // FORMULA: the cached result
                if (n >= 13) {
                    double v;
                    std::memcpy(&v, d + 5, 8);
                    if (std::isfinite(v)) {
                        visit(row, col, number(v));
                    } else {
                        pending = true;
                        pendingRow = row;
                        pendingCol = col;
                    }
                }
                break;
            case 0x33: // STRING: the text result of the formula before
                visit(row, col, label(d + 5, n - 5, false));
                pending = false;
                break;
            default:
                break;
            }
            continue;
        }
        // WK3 and WK4 cells: row, sheet, column, value; the first sheet only.
        if (n < 4 || d[2] != 0)
            continue;
        const quint32 row = u16(d), col = d[3];
        const auto visitNumber = [&](double v) {
            visit(row, col, dateCell(row, col) ? Sheet::DateFromSerial(v) : QVariant(v));
        };
        double v = 0;
        switch (op) {
        case 0x16: // LABEL
            visit(row, col, label(d + 4, n - 4, true));
            break;
        case 0x17: // NUMBER, 10-byte real
            if (n >= 14 && extended(d + 4, &v))
                visitNumber(v);
            break;
        case 0x18: // small integer
            if (n >= 6)
                visitNumber(smallNumber(qint16(u16(d + 4))));
            break;
        case 0x19: // FORMULA, 10-byte real result
            if (n >= 14) {
                if (extended(d + 4, &v)) {
                    visitNumber(v);
                } else {
                    pending = true;
                    pendingRow = row;
                    pendingCol = col;
                }
            }
            break;
        case 0x1A: // STRING: the text result of a formula
            if (pending && row == pendingRow && col == pendingCol)
                visit(row, col, label(d + 4, n - 4, false));
            pending = false;
            break;
        case 0x25: // packed number
            if (n >= 8)
                visitNumber(packed(u32(d + 4)));
            break;
        case 0x27: // NUMBER, 8-byte real
        case 0x28: // FORMULA, 8-byte real result
            if (n >= 12) {
                std::memcpy(&v, d + 4, 8);
                if (std::isfinite(v))
                    visitNumber(v);
            }
            break;
        default:
            break;
        }
    }
}

// The worksheet files of a folder, of one version ("wk4") or of all three,
// whatever the letter case of their extension.
QStringList worksheetFiles(const QString &folder, const QString &version) {
    const QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        throw EDatabaseError(QStringLiteral("The Lotus folder %1 does not exist.")
                                 .arg(QDir::toNativeSeparators(folder)));
    QStringList patterns;
    for (const char *v : {"wk1", "wk3", "wk4"})
        if (version.isEmpty() || version == QLatin1String(v))
            patterns << QStringLiteral("*.") + QLatin1String(v);
    return dir.entryList(patterns, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
}

QString findWorksheet(const QStringList &files, const QString &table) {
    for (const QString &file : files)
        if (QFileInfo(file).completeBaseName().compare(table, Qt::CaseInsensitive) == 0)
            return file;
    return {};
}

class LotusReader final : public TLegacyReader {
public:
    explicit LotusReader(QString version) : m_version(std::move(version)) {}

    QStringList tableNames(const QString &databaseName) override {
        QStringList names;
        for (const QString &file : worksheetFiles(databaseName, m_version)) {
            const QString name = QFileInfo(file).completeBaseName();
            if (!names.contains(name, Qt::CaseInsensitive))
                names << name;
        }
        return names;
    }

    void readTable(const QString &databaseName, const QString &table, TTableSink &sink) override {
        const QString found = findWorksheet(worksheetFiles(databaseName, m_version), table);
        if (found.isEmpty()) {
            const QString other = m_version.isEmpty()
                                      ? QString()
                                      : findWorksheet(worksheetFiles(databaseName, {}), table);
            if (!other.isEmpty())
                throw EDatabaseError(
                    QStringLiteral("The Lotus folder %1 has no %2 worksheet named \"%3\": %4 is "
                                   "a %5 worksheet (open it as \"Lotus %5;\").")
                        .arg(QDir::toNativeSeparators(databaseName), m_version.toUpper(), table,
                             other, QFileInfo(other).suffix().toUpper()));
            throw EDatabaseError(
                QStringLiteral("The Lotus folder %1 has no worksheet named \"%2\".")
                    .arg(QDir::toNativeSeparators(databaseName), table));
        }
        Worksheet sheet(QDir(databaseName).filePath(found));
        Sheet::EmitTable(
            QFileInfo(found).completeBaseName(),
            [&](const Sheet::TCellVisitor &visit, bool) { sheet.scan(visit); }, sink);
    }

private:
    QString m_version; // "wk1", "wk3", "wk4"; empty: all three
};

} // namespace

std::unique_ptr<TLegacyReader> MakeLotusReader(const QString &version) {
    return std::make_unique<LotusReader>(version.toLower());
}
