/*
 * Turns a sheet's cells, supplied by a reader's scan callback, into a table for a TTableSink, and
 * holds the helpers the spreadsheet readers share: date serials as Qt date types, header text,
 * date-format detection and 8-bit code-page decoding. EmitTable calls the scan twice. The first
 * call is made without values, to find the used columns, the header row and whether rows arrive in
 * order; the second fills the rows. TSheetCodec picks a codec name once and, for single-byte
 * pages, fills a 256-entry table so that decoding is one lookup per byte.
 */
#include "SheetTable.h"

#include "ValueText.h"

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <cmath>
#include <map>
#include <vector>

namespace Sheet {

namespace {

// A null value or an empty QString counts as empty; any other value, even false or zero, is
// filled.
bool isEmpty(const QVariant &v) {
    if (v.isNull())
        return true;
    return v.typeId() == QMetaType::QString && v.toString().isEmpty();
}

} // namespace

void EmitTable(const QString &table, const TCellScan &scan, TTableSink &sink) {
    // First pass: which columns and rows hold anything, and whether the
    // rows come in order (then the second pass streams them).
    std::vector<bool> usedCols;
    // ordered stays true while rows never go back: rows 3, 5 and then 3 again clear it.
    bool any = false, ordered = true;
    quint32 headerRow = 0, lastRow = 0;
    scan(
        [&](quint32 row, quint32 col, QVariant &&value) {
            if (isEmpty(value))
                return;
            if (col >= usedCols.size())
                usedCols.resize(size_t(col) + 1, false);
            usedCols[col] = true;
            // headerRow ends as the smallest row holding anything, whatever order the scan uses.
            if (!any || row < headerRow)
                headerRow = row;
            if (any && row < lastRow)
                ordered = false;
            lastRow = row;
            any = true;
        },
        false);

    // Example: cells only in columns 1 and 4 give slot[1] = 0, slot[4] = 1 and width 2, so the
    // empty columns between them vanish.
    std::vector<int> slot(usedCols.size(), -1);
    int width = 0;
    for (size_t c = 0; c < usedCols.size(); ++c)
        if (usedCols[c])
            slot[c] = width++;

    std::vector<TColumn> columns(static_cast<size_t>(width));
    for (auto &column : columns)
        column.kind = TValueKind::Variant;
    bool begun = false;
    // Names every column from the header values and tells the sink its columns; begun keeps this
    // to one call.
    auto begin = [&](const std::vector<QVariant> &header) {
        for (int i = 0; i < width; ++i)
            columns[size_t(i)].name = HeaderText(header[size_t(i)]);
        sink.beginTable(table, columns);
        begun = true;
    };

    std::vector<QVariant> row(static_cast<size_t>(width));
    // Empty texts become null, a wholly empty row is dropped, the first filled row at headerRow
    // becomes the header, and every other row is added; afterwards the buffer is reset to nulls
    // for reuse.
    auto flush = [&](quint32 rowNumber, std::vector<QVariant> &values) {
        bool filled = false;
        for (auto &v : values) {
            if (isEmpty(v))
                v = QVariant();
            else
                filled = true;
        }
        if (!filled)
            return;
        if (rowNumber == headerRow && !begun) {
            begin(values);
        } else {
            if (!begun) // the sink always learns the columns first
                begin(std::vector<QVariant>(size_t(width)));
            sink.addRow(values);
        }
        for (auto &v : values)
            v = QVariant();
    };

    // A sheet with no filled cell becomes a table with no columns and no rows.
    if (!any) {
        sink.beginTable(table, {});
        sink.endTable();
        return;
    }
    if (ordered) {
        // One row buffer is enough here: a change of row number flushes the row built so far.
        quint32 current = headerRow;
        scan(
            [&](quint32 r, quint32 col, QVariant &&value) {
                // Empty cells are skipped as in the first pass: a file may
                // give a cell twice, and an empty repeat must not blank it.
                if (isEmpty(value) || col >= slot.size() || slot[col] < 0 || r < headerRow)
                    return;
                if (r != current) {
                    flush(current, row);
                    current = r;
                }
                row[size_t(slot[col])] = std::move(value);
            },
            true);
        flush(current, row);
    } else {
        // Rows out of order are gathered per row number in a map, which flushes them in row order
        // at the cost of holding the whole sheet.
        std::map<quint32, std::vector<QVariant>> rows;
        scan(
            [&](quint32 r, quint32 col, QVariant &&value) {
                if (isEmpty(value) || col >= slot.size() || slot[col] < 0 || r < headerRow)
                    return;
                auto &values = rows[r];
                if (values.empty())
                    values.resize(size_t(width));
                values[size_t(slot[col])] = std::move(value);
            },
            true);
        for (auto &[r, values] : rows)
            flush(r, values);
    }
    // Reached only when the second scan gave no filled row; the sink still gets its unnamed
    // columns before endTable.
    if (!begun)
        begin(std::vector<QVariant>(size_t(width)));
    sink.endTable();
}

// Examples in the 1900 system: 0.25 gives QTime 06:00, 1 gives 1900-01-01, 60 (the day that never
// was) gives 1900-02-28, 61 gives 1900-03-01, and 1.5 gives a QDateTime at noon. Negative,
// infinite, NaN and too-large serials come back as the double.
QVariant DateFromSerial(double serial, bool base1904) {
    // 2958466 is 10000-01-01, past the last day a spreadsheet shows.
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958465.0)
        return serial;
    // Rounding the whole serial to milliseconds first makes 0.99999999999 exactly day 1 at
    // midnight, not a time just short of it.
    const qint64 ms = std::llround(serial * 86400000.0);
    qint64 days = ms / 86400000;
    const int msOfDay = int(ms % 86400000);
    if (days == 0)
        return QTime::fromMSecsSinceStartOfDay(msOfDay);
    QDate date;
    if (base1904) {
        date = QDate(1904, 1, 1).addDays(days);
    } else {
        // The 1900 system counts a 29 February 1900 that never was.
        if (days >= 61)
            date = QDate(1899, 12, 30).addDays(days);
        else if (days == 60)
            date = QDate(1900, 2, 28);
        else
            date = QDate(1899, 12, 31).addDays(days);
    }
    if (msOfDay == 0)
        return date;
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(msOfDay), Qt::UTC);
}

// A header cell reads as a value does in the grid, so a number header 1.5 names its column "1.5".
QString HeaderText(const QVariant &value) {
    return ValueText::format(value, TValueKind::Variant);
}

// Examples: "[h]:mm" is a date format through its m; "0.00;[Red]-0.00" is not, since nothing
// before ';' is a date letter; "\"days\" 0" is not, because its letters are quoted; "\d0" is not,
// because the backslash skips the d.
bool IsDateFormat(QStringView format) {
    if (format.compare(u"General", Qt::CaseInsensitive) == 0 ||
        format.compare(u"Standard", Qt::CaseInsensitive) == 0)
        return false;
    bool quoted = false, skipNext = false;
    int bracket = 0;
    // The first date letter found outside quotes, brackets and escapes decides.
    for (const QChar ch : format) {
        const char16_t c = ch.unicode();
        if (skipNext) {
            skipNext = false;
            continue;
        }
        if (quoted) {
            quoted = c != u'"';
            continue;
        }
        if (bracket > 0) {
            if (c == u']')
                bracket = 0;
            else if (bracket == 1 && c != u'h' && c != u'H' && c != u'm' && c != u'M' &&
                     c != u's' && c != u'S')
                bracket = 2; // not an elapsed-time field such as [h] or [mm]
            continue;
        }
        switch (c) {
        case u'"':
            quoted = true;
            break;
        case u'\\':
        case u'_':
        case u'*':
            skipNext = true;
            break;
        case u'[':
            bracket = 1;
            break;
        case u';':
            // The first section decides; the others are for negatives,
            // zero and text.
            return false;
        case u'y':
        case u'Y':
        case u'm':
        case u'M':
        case u'd':
        case u'D':
        case u'h':
        case u'H':
        case u's':
        case u'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace Sheet

namespace {

// Maps a code page number to a Qt codec name, with windows-1252 for numbers it does not list; the
// constructor checks the name.
QByteArray codecName(int codePage) {
    switch (codePage) {
    case 367:
    case 1200:
    case 32769:
        return "windows-1252";
    case 10000:
    case 32768:
        return "macintosh";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1361:
        return "johab";
    default:
        if (codePage >= 1250 && codePage <= 1258)
            return "windows-" + QByteArray::number(codePage);
        if (codePage == 874)
            return "windows-874";
        if (codePage > 0 && codePage < 1000)
            return "IBM" + QByteArray::number(codePage);
        if (codePage >= 10001 && codePage <= 10081)
            return "x-mac-" + QByteArray::number(codePage);
        return "windows-1252";
    }
}

} // namespace

// 0 or a negative number means 1252, and a name Qt cannot decode falls back to windows-1252. The
// five multi-byte pages listed are decoded by QStringDecoder on each call; every other page is
// single-byte and gets a table.
TSheetCodec::TSheetCodec(int codePage) : m_codePage(codePage > 0 ? codePage : 1252) {
    m_name = codecName(m_codePage);
    if (!QStringDecoder(m_name.constData()).isValid())
        m_name = "windows-1252";
    m_singleByte = !(m_codePage == 932 || m_codePage == 936 || m_codePage == 949 ||
                     m_codePage == 950 || m_codePage == 1361);
    // Bytes below 128 map to themselves on every page; for the multi-byte pages the table is not
    // used.
    for (int b = 0; b < 128; ++b)
        m_table[size_t(b)] = char16_t(b);
    if (!m_singleByte)
        return;
    // A fresh decoder per byte keeps any state from carrying into the next byte; a byte that does
    // not decode to exactly one UTF-16 unit maps to U+FFFD.
    for (int b = 128; b < 256; ++b) {
        QStringDecoder one(m_name.constData());
        const char byte = char(b);
        const QString ch = one.decode(QByteArrayView(&byte, 1));
        m_table[size_t(b)] = ch.size() == 1 ? ch.at(0).unicode() : char16_t(0xFFFD);
    }
}

// Multi-byte pages need one decoder over the whole text; single-byte pages fill the string byte by
// byte from the table.
QString TSheetCodec::decode(const char *data, qsizetype size) const {
    if (!m_singleByte) {
        QStringDecoder decoder(m_name.constData());
        return decoder.decode(QByteArrayView(data, size));
    }
    QString out(size, Qt::Uninitialized);
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < size; ++i)
        dst[i] = m_table[uchar(data[i])];
    return out;
}
