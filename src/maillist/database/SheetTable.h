#pragma once

#include "LegacyReader.h"

#include <QString>
#include <QStringDecoder>
#include <QVariant>

#include <array>
#include <functional>

// Pieces the spreadsheet readers share: turning a sheet's cells into a
// table (first non-empty row as field names, wholly empty rows and columns
// dropped), spreadsheet date serials, and 8-bit text by code page.

namespace Sheet {

// Hands every cell of a sheet to the visitor, in the file's order. Called
// twice by EmitTable, so it must give the same cells each time. When
// values is false only emptiness counts, and a scan may hand any non-null
// stand-in for a cell that is not empty (saving the making of its text).
using TCellVisitor = std::function<void(quint32 row, quint32 col, QVariant &&value)>;
using TCellScan = std::function<void(const TCellVisitor &visit, bool values)>;

// Scans the sheet once to learn which rows and columns hold anything, then
// again to hand the table to the sink. Rows need not come in order. A null
// value or an empty text is an empty cell.
void EmitTable(const QString &table, const TCellScan &scan, TTableSink &sink);

// A date serial (days since 1899-12-30 with the 1900 leap-year slip, or
// since 1904-01-01) as a QDate when it has no time of day, a QTime below one
// day, a QDateTime (UTC, so no time-zone gap can shift it) otherwise. Out of
// range serials stay numbers.
QVariant DateFromSerial(double serial, bool base1904 = false);

// A value as the field name a header cell shows.
QString HeaderText(const QVariant &value);

// Whether a number format shows a date or time: y, m, d, h or s outside
// quoted text, escapes and [brackets].
bool IsDateFormat(QStringView format);

} // namespace Sheet

// Decodes 8-bit text of a Windows or Macintosh code page; Windows-1252 when
// the number is 0 or unknown. Single-byte pages go through a table.
class TSheetCodec {
public:
    explicit TSheetCodec(int codePage = 0);
    QString decode(const char *data, qsizetype size) const;
    int codePage() const { return m_codePage; }

private:
    int m_codePage = 1252;
    bool m_singleByte = true;
    std::array<char16_t, 256> m_table{};
    QByteArray m_name;
};
