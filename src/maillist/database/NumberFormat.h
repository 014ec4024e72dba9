#pragma once

#include <QString>
#include <QStringView>

// A cell's value as a spreadsheet shows it by the cell's number format code
// (the Excel and OpenDocument code language), in the C/English locale:
// sections for positive, negative and zero values; digit placeholders 0 #
// ?, thousands separators and scaling commas, percent, scientific E+/E-;
// literal text in quotes, after a backslash, padding _x as a space, fill *x
// dropped; colours and conditions in [brackets] ignored, [$sym-lcid] as its
// symbol; dates and times (y m d h s, AM/PM, A/P, elapsed [h] [mm] [ss],
// fractions of a second) from a date serial in either date system.
// "General" (and a code this formatter cannot show, such as a fraction)
// gives up to 15 significant digits without exponent below 1e15.
namespace NumberFormat {

QString apply(double value, QStringView code, bool base1904 = false);

// The format code of one of the built-in number formats of an .xlsx file
// (numFmtId 0 to 49 as Excel in English shows them); empty for an id that
// has none (General).
QString builtIn(int id);

} // namespace NumberFormat
