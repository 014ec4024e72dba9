#include "StrGrid.h"

#include "base/Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kMaxLine = 4096;
constexpr char kCtrlZ = 26;

// The longest line of a text that may hold line breaks (CR, LF, CR LF):
// the reader cuts each line of a record at kMaxLine on its own.
size_t longestLine(const char *data, size_t length) {
    size_t longest = 0;
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\r' || data[i] == '\n') {
            run = 0;
            continue;
        }
        longest = std::max(longest, ++run);
    }
    return longest;
}

bool hasLineBreak(const QByteArray &text) {
    return text.contains('\r') || text.contains('\n');
}

// IBM850 bytes 0x80..0xFF as Unicode code points.
constexpr char16_t kOem850[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557,
    0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB,
    0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9,
    0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0};

// Windows-1252 bytes 0x80..0x9F as Unicode code points; the five bytes the
// code page leaves undefined stand for the C1 controls of the same number,
// as Windows' own conversion has them, so that every byte reads back.
constexpr char16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QByteArray OemToUtf8(const char *data, size_t length) {
    QByteArray out;
    out.reserve(qsizetype(length));
    for (size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
            out.append(char(b));
            continue;
        }
        const char16_t u = kOem850[b - 0x80];
        if (u < 0x800) {
            out.append(char(0xC0 | (u >> 6)));
        } else {
            out.append(char(0xE0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
        }
        out.append(char(0x80 | (u & 0x3F)));
    }
    return out;
}

QByteArray Utf8ToOem(const QByteArray &utf8) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        const auto *hit = std::find(std::begin(kOem850), std::end(kOem850), u);
        out.append(hit == std::end(kOem850) ? '?' : char(0x80 + (hit - std::begin(kOem850))));
    }
    return out;
}

QByteArray Cp1252ToUtf8(const char *data, size_t length) {
    QByteArray out;
    out.reserve(qsizetype(length));
    for (size_t i = 0; i < length; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        const char16_t u = b >= 0x80 && b < 0xA0 ? kCp1252[b - 0x80] : char16_t(b);
        if (u < 0x80) {
            out.append(char(u));
        } else if (u < 0x800) {
            out.append(char(0xC0 | (u >> 6)));
            out.append(char(0x80 | (u & 0x3F)));
        } else {
            out.append(char(0xE0 | (u >> 12)));
            out.append(char(0x80 | ((u >> 6) & 0x3F)));
            out.append(char(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

QByteArray Utf8ToCp1252(const QByteArray &utf8) {
    const QString text = QString::fromUtf8(utf8);
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80 || (u >= 0xA0 && u < 0x100)) {
            out.append(char(u));
            continue;
        }
        const auto *hit = std::find(std::begin(kCp1252), std::end(kCp1252), u);
        out.append(hit == std::end(kCp1252) ? '?' : char(0x80 + (hit - std::begin(kCp1252))));
    }
    return out;
}

QByteArray TStrGrid::toUtf8(const char *data, size_t length) const {
    return WinText ? Cp1252ToUtf8(data, length) : OemToUtf8(data, length);
}

QByteArray TStrGrid::fromUtf8(const QByteArray &utf8) const {
    return WinText ? Utf8ToCp1252(utf8) : Utf8ToOem(utf8);
}

QString TextFromBytes(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return QString::fromLatin1(bytes);
    return text;
}

void TStrGrid::Clear() {
    m_file.clear();
    m_extra.clear();
    m_cells.clear();
    m_cells.shrink_to_fit();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_colCount = 0;
    m_warnings.clear();
}

void TStrGrid::SetColCount(int cols) {
    if (m_rows.empty())
        m_colCount = cols;
}

const char *TStrGrid::cellData(Cell c) const {
    const size_t offset = size_t((c & ~kExtraFlag) >> kLengthBits);
    return ((c & kExtraFlag) ? m_extra.constData() : m_file.constData()) + offset;
}

QByteArray TStrGrid::GetCell(int col, int row) const {
    const Row &r = m_rows[size_t(row)];
    if (col >= r.count)
        return {};
    const Cell c = m_cells[r.start + size_t(col)];
    return QByteArray(cellData(c), qsizetype(cellLength(c)));
}

int TStrGrid::CellLength(int col, int row) const {
    const Row &r = m_rows[size_t(row)];
    return col < r.count ? int(cellLength(m_cells[r.start + size_t(col)])) : 0;
}

void TStrGrid::widenRow(Row &row) {
    if (row.count >= m_colCount)
        return;
    if (row.start + size_t(row.count) != m_cells.size()) {
        // The old cells stay behind unused; a row moves at most once, so
        // this costs at most one more copy of the cells.
        const size_t start = m_cells.size();
        m_cells.resize(start + size_t(row.count));
        std::copy_n(m_cells.begin() + std::ptrdiff_t(row.start), row.count,
                    m_cells.begin() + std::ptrdiff_t(start));
        row.start = start;
    }
    m_cells.resize(row.start + size_t(m_colCount), Cell(0));
    row.count = m_colCount;
}

void TStrGrid::PutCell(int col, int row, const QByteArray &text) {
    Row &r = m_rows[size_t(row)];
    const size_t length = size_t(text.size());
    if (length > kLengthMask)
        throw Exception(QStringLiteral("Cell text too long"));
    if (col >= r.count) {
        if (length == 0)
            return; // it reads as empty already
        widenRow(r);
    }
    Cell &c = m_cells[r.start + size_t(col)];
    if (length <= cellLength(c) && length > 0) {
        // The new text fits where the old one was: cells never share bytes.
        const bool extra = (c & kExtraFlag) != 0;
        const size_t offset = size_t((c & ~kExtraFlag) >> kLengthBits);
        char *base = extra ? m_extra.data() : m_file.data();
        std::memcpy(base + offset, text.constData(), length);
        c = makeCell(extra, offset, length);
        return;
    }
    const size_t offset = size_t(m_extra.size());
    m_extra.append(text);
    c = makeCell(true, offset, length);
}

void TStrGrid::InsertRow(int row, int id) {
    // A new row holds no cells: all of them read as empty.
    m_rows.insert(m_rows.begin() + row, Row{m_cells.size(), 0, id});
}

void TStrGrid::DeleteRow(int row) {
    // Its cells stay behind unused: moving every later cell would make
    // deleting rows one by one quadratic.
    m_rows.erase(m_rows.begin() + row);
}

int TStrGrid::FindRowById(int id) const {
    const auto it =
        std::find_if(m_rows.begin(), m_rows.end(), [id](const Row &r) { return r.id == id; });
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

size_t TStrGrid::MemoryUsed() const {
    return size_t(m_file.capacity()) + size_t(m_extra.capacity()) +
           m_cells.capacity() * sizeof(Cell) + m_rows.capacity() * sizeof(Row);
}

void TStrGrid::LoadFromFile(const QString &fileName) {
    Clear();
    QFile file(fileName);
    auto unreadable = [&] {
        m_warnings.push_back(
            LoadWarning{LoadWarning::Cause::Unreadable, 0, 0, 1, file.errorString()});
    };
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable();
        return;
    }
    const qint64 size = file.size();
    QByteArray data(qsizetype(size), Qt::Uninitialized);
    if (size > 0 && file.read(data.data(), size) != size) {
        unreadable();
        return;
    }
    file.close();
    LoadFromBytes(std::move(data));
}

// Takes fields from the line text [begin, end) of `base` until the line has
// no more (at least one); maxFields >= 0 takes at most that many. The
// fields a row lacks are not stored: they read as empty.
// Quoted fields are unquoted in place: the value never grows, so it is
// written over the bytes already read.
void TStrGrid::parseLine(char *base, bool extra, size_t begin, size_t end, int maxFields,
                         std::vector<Cell> &out, bool &malformed) const {
    size_t p = begin;
    bool more = true;
    int count = 0;
    const char sep = SepChar;
    const char div = DivChar;
    do {
        if (sep != 0 && p < end && base[p] == sep) {
            const size_t start = p + 1;
            size_t w = start;
            size_t r = start;
            for (;;) {
                const void *hit = r < end ? std::memchr(base + r, sep, end - r) : nullptr;
                if (!hit) {
                    malformed = true;
                    return;
                }
                const size_t f = size_t(static_cast<const char *>(hit) - base);
                if (w != r)
                    std::memmove(base + w, base + r, f - r);
                w += f - r;
                r = f;
                // A double quote right after the quote character: the quote
                // character is deleted and the double quote takes its place.
                if (r + 1 < end && base[r + 1] == '"')
                    ++r;
                if (r + 1 >= end) {
                    out.push_back(makeCell(extra, start, w - start));
                    more = false;
                    break;
                }
                if (base[r + 1] == div) {
                    out.push_back(makeCell(extra, start, w - start));
                    p = r + 2;
                    break;
                }
                base[w++] = base[r++];
            }
        } else {
            const void *hit = p < end ? std::memchr(base + p, div, end - p) : nullptr;
            if (hit) {
                const size_t d = size_t(static_cast<const char *>(hit) - base);
                out.push_back(makeCell(extra, p, d - p));
                p = d + 1;
            } else {
                out.push_back(makeCell(extra, p, end > p ? end - p : 0));
                more = false;
            }
        }
        ++count;
    } while (more && (maxFields < 0 || count < maxFields));
}

// Follows the field rules of parseLine over the line text [p, end) from
// the state `st` without changing the text: where the line ends inside a
// quoted field, st.inQuoted stays true and the record goes on in the next
// line. maxFields as for parseLine.
void TStrGrid::scanQuotes(const char *base, size_t p, size_t end, int maxFields,
                          QuoteScan &st) const {
    const char sep = SepChar;
    const char div = DivChar;
    for (;;) {
        if (st.inQuoted) {
            const void *hit = p < end ? std::memchr(base + p, sep, end - p) : nullptr;
            if (!hit)
                return;
            size_t r = size_t(static_cast<const char *>(hit) - base);
            if (r + 1 < end && base[r + 1] == '"')
                ++r;
            if (r + 1 >= end) {
                st.inQuoted = false;
                return;
            }
            if (base[r + 1] == div) {
                st.inQuoted = false;
                if (maxFields >= 0 && ++st.fields >= maxFields)
                    return;
                p = r + 2;
                continue;
            }
            p = r + 1;
            continue;
        }
        if (p < end && base[p] == sep) {
            st.inQuoted = true;
            ++p;
            continue;
        }
        const void *hit = p < end ? std::memchr(base + p, div, end - p) : nullptr;
        if (!hit)
            return;
        if (maxFields >= 0 && ++st.fields >= maxFields)
            return;
        p = size_t(static_cast<const char *>(hit) - base) + 1;
    }
}

// UTF-16 with a byte-order mark as UTF-8 with one; the other bytes as
// they are. `order` tells which it was.
QByteArray Utf16AsUtf8(QByteArray data, TStrGrid::Utf16 &order) {
    order = TStrGrid::Utf16::None;
    if (data.startsWith("\xFF\xFE"))
        order = TStrGrid::Utf16::LittleEndian;
    else if (data.startsWith("\xFE\xFF"))
        order = TStrGrid::Utf16::BigEndian;
    else
        return data;
    QStringDecoder decoder(order == TStrGrid::Utf16::LittleEndian ? QStringDecoder::Utf16LE
                                                                  : QStringDecoder::Utf16BE);
    const QString text = decoder(QByteArrayView(data).sliced(2));
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

void TStrGrid::LoadFromBytes(QByteArray data) {
    Clear();
    m_file = Utf16AsUtf8(std::move(data), Utf16Bom);
    char *base = m_file.data();
    const size_t size = size_t(m_file.size());
    size_t pos = 0;
    HasBom = size >= 3 && std::memcmp(base, "\xEF\xBB\xBF", 3) == 0;
    if (HasBom)
        pos = 3;
    const void *z = std::memchr(base + pos, kCtrlZ, size - pos);
    const size_t fileEnd = z ? size_t(static_cast<const char *>(z) - base) : size;
    const bool multiLine = MultiLineFields();

    // The storage grows as rows are read: a guess from the line breaks in
    // the file times the header's width is unbounded for a file of empty
    // lines under a wide header.
    bool fileEnded = pos >= fileEnd;
    int lineNo = 0; // of the line last read
    int lastTextLine = 0;
    LoadWarning cut{LoadWarning::Cause::LineCut, 0, 0, 0, {}};
    struct Line {
        bool extra = false;
        size_t begin = 0;
        size_t end = 0;
        size_t breakBegin = 0; // the line end's bytes in m_file
        size_t breakEnd = 0;
    };
    auto readListLine = [&] {
        Line line;
        size_t p = pos;
        while (p < fileEnd && base[p] != '\r' && base[p] != '\n')
            ++p;
        size_t next = p;
        if (p < fileEnd)
            next = (base[p] == '\r' && p + 1 < fileEnd && base[p + 1] == '\n') ? p + 2 : p + 1;
        line.breakBegin = p;
        line.breakEnd = next;
        ++lineNo;
        if (p > pos)
            lastTextLine = lineNo;
        size_t end = std::min(p, pos + kMaxLine);
        if (end < p) {
            if (cut.count++ == 0)
                cut.line = lineNo;
        }
        if (const void *nul = std::memchr(base + pos, 0, end - pos))
            end = size_t(static_cast<const char *>(nul) - base);
        if (!converts()) {
            line.begin = pos;
            line.end = end;
        } else {
            const QByteArray converted = toUtf8(base + pos, end - pos);
            line.extra = true;
            line.begin = size_t(m_extra.size());
            m_extra.append(converted);
            line.end = size_t(m_extra.size());
        }
        pos = next;
        fileEnded = pos >= fileEnd;
        return line;
    };
    auto lineBase = [&](const Line &l) -> char * { return l.extra ? m_extra.data() : base; };
    // The lines after the current one, up to the last that holds text.
    auto linesLeft = [&] {
        int n = lineNo;
        for (size_t p = pos; p < fileEnd;) {
            const size_t start = p;
            while (p < fileEnd && base[p] != '\r' && base[p] != '\n')
                ++p;
            ++n;
            if (p > start)
                lastTextLine = n;
            if (p < fileEnd)
                p += (base[p] == '\r' && p + 1 < fileEnd && base[p + 1] == '\n') ? 2 : 1;
        }
        return std::max(0, lastTextLine - lineNo);
    };
    auto stop = [&](LoadWarning::Cause cause, int line, int notRead) {
        m_warnings.push_back(LoadWarning{cause, line, notRead, 1, {}});
    };

    enum class Got { Record, Empty, Malformed, OpenQuote };
    // One record (or the header, maxFields -1) into m_cells from rowStart.
    auto readRecord = [&](int maxFields, bool header) {
        const Line first = readListLine();
        if (!header && first.end == first.begin)
            return Got::Empty;
        char *lb = lineBase(first);
        QuoteScan st;
        if (multiLine && std::memchr(lb + first.begin, SepChar, first.end - first.begin))
            scanQuotes(lb, first.begin, first.end, maxFields, st);
        bool malformed = false;
        if (!st.inQuoted) {
            parseLine(lb, first.extra, first.begin, first.end, maxFields, m_cells, malformed);
            return malformed ? Got::Malformed : Got::Record;
        }
        // RFC 4180 section 2.6: the line break belongs to the quoted value.
        // The record's lines are joined, with their breaks, into m_extra and
        // split there.
        QByteArray joined(lb + first.begin, qsizetype(first.end - first.begin));
        Line l = first;
        while (st.inQuoted) {
            joined.append(base + l.breakBegin, qsizetype(l.breakEnd - l.breakBegin));
            if (fileEnded)
                return Got::OpenQuote;
            l = readListLine();
            const char *b = lineBase(l);
            scanQuotes(b, l.begin, l.end, maxFields, st);
            joined.append(b + l.begin, qsizetype(l.end - l.begin));
        }
        const size_t offset = size_t(m_extra.size());
        m_extra.append(joined);
        parseLine(m_extra.data(), true, offset, size_t(m_extra.size()), maxFields, m_cells,
                  malformed);
        return malformed ? Got::Malformed : Got::Record;
    };
    auto finish = [&] {
        if (cut.count > 0)
            m_warnings.push_back(cut);
    };

    int recordLine = 1;
    switch (readRecord(-1, true)) {
    case Got::Record:
        break;
    case Got::OpenQuote:
        m_cells.clear();
        stop(LoadWarning::Cause::OpenQuote, 1, std::max(1, lastTextLine));
        finish();
        return;
    default:
        m_cells.clear();
        stop(LoadWarning::Cause::Malformed, 1, 1 + linesLeft());
        finish();
        return;
    }
    m_colCount = int(m_cells.size());
    m_rows.push_back(Row{0, m_colCount, 0});
    while (!fileEnded) {
        recordLine = lineNo + 1;
        const size_t rowStart = m_cells.size();
        const Got got = readRecord(m_colCount, false);
        if (got == Got::Record) {
            m_rows.push_back(Row{rowStart, int(m_cells.size() - rowStart), 0});
            continue;
        }
        m_cells.resize(rowStart);
        if (got == Got::Empty) {
            // Blank lines at the very end are only the file's end.
            if (const int left = linesLeft(); left > 0)
                stop(LoadWarning::Cause::EmptyLine, recordLine, left);
        } else if (got == Got::OpenQuote) {
            stop(LoadWarning::Cause::OpenQuote, recordLine,
                 std::max(1, lastTextLine - recordLine + 1));
        } else {
            stop(LoadWarning::Cause::Malformed, recordLine, 1 + linesLeft());
        }
        break;
    }
    finish();
}

QString LoadWarning::message() const {
    auto lines = [](int n) {
        return n == 1 ? QStringLiteral("1 line was not read")
                      : QStringLiteral("%1 lines were not read").arg(n);
    };
    switch (cause) {
    case Cause::Unreadable:
        return QStringLiteral("the file cannot be read: %1").arg(detail);
    case Cause::OpenQuote:
        return QStringLiteral("line %1: a quoted value is still open at the end of the file; "
                              "the list ends before it, %2")
            .arg(line)
            .arg(lines(linesNotRead));
    case Cause::Malformed:
        return QStringLiteral("line %1: a quoted value has no closing quote; the list ends "
                              "before it, %2")
            .arg(line)
            .arg(lines(linesNotRead));
    case Cause::EmptyLine:
        return QStringLiteral("line %1: an empty line ends the list; %2 after it")
            .arg(line)
            .arg(lines(linesNotRead));
    case Cause::LineCut:
        return QStringLiteral("line %1: longer than 4096 characters, the rest of the line was "
                              "not read (%2 in all)")
            .arg(line)
            .arg(count == 1 ? QStringLiteral("1 line cut")
                            : QStringLiteral("%1 lines cut").arg(count));
    }
    return {};
}

void TStrGrid::SaveToFile(const QString &fileName, const std::vector<QByteArray> *header) const {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError::forFile(fileName);
    QByteArray chunk;
    constexpr qsizetype kChunk = 1 << 20;
    chunk.reserve(kChunk + 8192);
    // A UTF-16 file is written back in UTF-16: each chunk's UTF-8 decoded
    // with its state kept, so a character cut by the chunk's end is whole.
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    QStringEncoder toUtf16(Utf16Bom == Utf16::BigEndian ? QStringEncoder::Utf16BE
                                                        : QStringEncoder::Utf16LE);
    bool firstChunk = true;
    auto flush = [&] {
        if (Utf16Bom != Utf16::None && !chunk.isEmpty()) {
            const bool bom = firstChunk && HasBom;
            firstChunk = false;
            QByteArray utf16 = toUtf16(fromUtf8(bom ? chunk.mid(3) : chunk));
            if (bom)
                utf16.prepend(Utf16Bom == Utf16::BigEndian ? "\xFE\xFF" : "\xFF\xFE");
            chunk = utf16;
        }
        if (!chunk.isEmpty() && file.write(chunk) != chunk.size()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            throw EFileError(QStringLiteral("Cannot write file %1: %2").arg(fileName, reason));
        }
        chunk.clear();
    };
    if (HasBom)
        chunk.append("\xEF\xBB\xBF");
    auto refuse = [&](const QString &what) {
        file.cancelWriting();
        throw EFileError(
            QStringLiteral("Cannot write file %1: %2 cannot be held by the list "
                           "format (Ctrl-Z, byte 0, a line break without quoting, quote characters "
                           "or a line over 4096 characters)")
                .arg(fileName, what));
    };
    if (header) {
        const std::optional<QByteArray> line = EncodeLine(*header, true);
        if (!line)
            refuse(QStringLiteral("the header"));
        chunk.append(*line);
        chunk.append("\r\n");
    }
    for (int r = 0; r < RowCount(); ++r) {
        const Row &row = m_rows[size_t(r)];
        const qsizetype lineStart = chunk.size();
        for (int c = 0; c < m_colCount; ++c) {
            if (c > 0)
                chunk.append(DivChar);
            const Cell cell = c < row.count ? m_cells[row.start + size_t(c)] : Cell(0);
            const char *data = cellData(cell);
            const size_t length = cellLength(cell);
            // Fast path: the value written as it is reads back unchanged.
            if (!converts() && plainSafe(data, length) && (length > 0 || m_colCount > 1)) {
                chunk.append(data, qsizetype(length));
                continue;
            }
            const std::optional<QByteArray> field = encodeField(
                QByteArray(data, qsizetype(length)), c + 1 == m_colCount, m_colCount == 1, false);
            if (!field)
                refuse(QStringLiteral("record %1").arg(r + 1));
            chunk.append(*field);
        }
        if (longestLine(chunk.constData() + lineStart, size_t(chunk.size() - lineStart)) > kMaxLine)
            refuse(QStringLiteral("record %1").arg(r + 1));
        chunk.append("\r\n");
        if (chunk.size() >= kChunk)
            flush();
    }
    flush();
    if (!file.commit())
        throw EFileError(
            QStringLiteral("Cannot write file %1: %2").arg(fileName, file.errorString()));
}

bool TStrGrid::plainSafe(const char *data, size_t length) const {
    if (length == 0)
        return SepChar != DivChar; // an empty field before a divider that also quotes
    if (SepChar != 0 && data[0] == SepChar)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = data[i];
        if (c == DivChar || c == '\r' || c == '\n' || c == kCtrlZ || c == 0)
            return false;
    }
    return true;
}

// Reads `line` back as LoadFromFile would and compares the first fields
// with `expected` (all of them, and their number, for a header line).
bool TStrGrid::readsBack(const QByteArray &line, const std::vector<QByteArray> &expected,
                         bool header) const {
    if (line.isEmpty() || longestLine(line.constData(), size_t(line.size())) > kMaxLine)
        return false; // an empty line ends the table; a longer one is cut
    if (hasLineBreak(line)) {
        // Only fields may run over lines, and only quoted ones: read the
        // line as the loader does, under a header of as many fields.
        if (!MultiLineFields())
            return false;
        TStrGrid back;
        back.DivChar = DivChar;
        back.SepChar = SepChar;
        back.WinText = WinText;
        back.CodePage1252 = CodePage1252;
        QByteArray file;
        if (!header) {
            const char name = (DivChar == 'F' || SepChar == 'F') ? 'G' : 'F';
            for (size_t i = 0; i < expected.size(); ++i) {
                if (i > 0)
                    file += DivChar;
                file += name;
            }
            file += "\r\n";
        }
        file += line + "\r\n";
        back.LoadFromBytes(file);
        const int row = header ? 0 : 1;
        if (back.RowCount() != row + 1 || !back.LoadWarnings().empty() ||
            (header && size_t(back.ColCount()) != expected.size()))
            return false;
        for (size_t i = 0; i < expected.size(); ++i)
            if (back.GetCell(int(i), row) != expected[i])
                return false;
        return true;
    }
    QByteArray text = converts() ? toUtf8(line.constData(), size_t(line.size())) : line;
    char *base = text.data();
    std::vector<Cell> cells;
    bool malformed = false;
    parseLine(base, false, 0, size_t(text.size()), header ? -1 : int(expected.size()), cells,
              malformed);
    if (malformed || (header && cells.size() != expected.size()))
        return false;
    for (size_t i = 0; i < expected.size(); ++i) {
        if (i >= cells.size()) {
            if (!expected[i].isEmpty())
                return false;
            continue;
        }
        const size_t offset = size_t((cells[i] & ~kExtraFlag) >> kLengthBits);
        const size_t length = cellLength(cells[i]);
        if (expected[i] != QByteArrayView(base + offset, qsizetype(length)))
            return false;
    }
    return true;
}

// The written form of one value that reads back as exactly `value`.
// `last`: no field follows; `single`: the only field of its line.
std::optional<QByteArray> TStrGrid::encodeField(const QByteArray &value, bool last, bool single,
                                                bool header) const {
    for (const char c : value)
        if (((c == '\r' || c == '\n') && !MultiLineFields()) || c == kCtrlZ || c == 0)
            return std::nullopt;
    QByteArray inFile = value;
    if (converts()) {
        inFile = fromUtf8(value);
        if (toUtf8(inFile.constData(), size_t(inFile.size())) != value)
            return std::nullopt; // a character the OEM code page lacks
    }
    // An empty last field after a divider always reads back; the line
    // itself is empty (and would end the table) only when it has a single
    // field.
    if (last && inFile.isEmpty() && !single)
        return inFile;
    std::vector<QByteArray> candidates{inFile};
    if (SepChar != 0) {
        candidates.push_back(SepChar + inFile + SepChar);
        if (SepChar == '"') {
            QByteArray doubled = inFile;
            doubled.replace("\"", "\"\"");
            candidates.push_back('"' + doubled + '"');
        }
    }
    // A field read from its start ends where the reader stops; with a field
    // after it, that must be right at the divider. So each value can be
    // checked on its own.
    std::vector<QByteArray> expected{value};
    if (!last)
        expected.emplace_back("x");
    for (const QByteArray &candidate : candidates) {
        QByteArray trial = candidate;
        if (!last)
            trial += DivChar + QByteArray("x");
        if (readsBack(trial, expected, header && last))
            return candidate;
    }
    return std::nullopt;
}

std::optional<QByteArray> TStrGrid::EncodeLine(const std::vector<QByteArray> &values, bool header,
                                               int *badField) const {
    QByteArray line;
    for (size_t k = 0; k < values.size(); ++k) {
        const bool last = k + 1 == values.size();
        const std::optional<QByteArray> field =
            encodeField(values[k], last, values.size() == 1, header);
        if (!field) {
            if (badField)
                *badField = int(k);
            return std::nullopt;
        }
        line += *field;
        if (!last)
            line += DivChar;
    }
    if (longestLine(line.constData(), size_t(line.size())) > kMaxLine) {
        if (badField)
            *badField = int(values.size()) - 1;
        return std::nullopt; // the reader would cut the line
    }
    return line;
}
