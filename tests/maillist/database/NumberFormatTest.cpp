/*
 * Checks NumberFormat::apply against spreadsheet format codes. Each FormatCase gives a value, a
 * code, the exact text expected and, optionally, the 1904 date base. The one parameterized test
 * runs every case of two suites, plain numbers and dates or times, and PrintTo gives a failing
 * case a readable label. A separate test pins a few entries of NumberFormat::builtIn and sends two
 * of them through apply.
 */
#include "maillist/database/NumberFormat.h"

#include <gtest/gtest.h>

namespace {

// One row of expectations. code and shown are UTF-8 literals that go through QString::fromUtf8, so
// symbols such as the euro sign arrive intact. base1904 defaults to false, so most rows leave it
// out.
struct FormatCase {
    double value;
    const char *code;
    const char *shown;
    bool base1904 = false;
};

// Gives gtest a short label for a failing parameter instead of a byte dump. Only value and code
// are printed, because EXPECT_EQ already shows the expected and the actual text.
void PrintTo(const FormatCase &c, std::ostream *os) {
    *os << c.value << " as " << c.code;
}

class NumberFormatTest : public testing::TestWithParam<FormatCase> {};

// The whole output string is compared, so padding counts: the positive section of a code with _)
// is expected to end in a space.
TEST_P(NumberFormatTest, ShowsTheValueAsTheSpreadsheetDoes) {
    const FormatCase &c = GetParam();
    EXPECT_EQ(NumberFormat::apply(c.value, QString::fromUtf8(c.code), c.base1904),
              QString::fromUtf8(c.shown));
}

// Edge rows here: the empty code behaves like General (42 shows "42"), and "0;;" with -1 expects
// an empty string because its negative section is empty. A code with three sections picks the
// third for zero, so 0 shows "zero".
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberFormatTest,
    testing::Values(
        // General: up to 15 significant digits, no exponent below 1e15.
        FormatCase{0.1 + 0.2, "General", "0.3"},
        FormatCase{123456789012345.0, "General", "123456789012345"},
        FormatCase{-2.5, "General", "-2.5"}, FormatCase{42, "", "42"},
        // Fixed decimals, rounding half away from zero, thousands.
        FormatCase{2.345, "0.00", "2.35"}, FormatCase{-2.5, "0", "-3"}, FormatCase{0.4, "0", "0"},
        FormatCase{1234567.891, "#,##0.00", "1,234,567.89"}, FormatCase{999.5, "#,##0", "1,000"},
        FormatCase{12, "#,##0", "12"}, FormatCase{0, "#,##0", "0"}, FormatCase{0.5, "#.00", ".50"},
        FormatCase{5, "000", "005"}, FormatCase{1.5, "0.0#", "1.5"},
        FormatCase{1.25, "0.0#", "1.25"}, FormatCase{1234567, "#,##0,", "1,235"},
        FormatCase{5551234, "000-0000", "555-1234"},
        // Percent and scientific.
        FormatCase{0.256, "0%", "26%"}, FormatCase{0.12345, "0.00%", "12.35%"},
        FormatCase{12345.678, "0.00E+00", "1.23E+04"}, FormatCase{0.000123, "0.00E+00", "1.23E-04"},
        FormatCase{9.999, "0.00E+00", "1.00E+01"},
        // Currency: quoted, bracketed and bare symbols; negative sections.
        FormatCase{1234.5, "\"$\"#,##0.00", "$1,234.50"},
        FormatCase{-1234.5, "\"$\"#,##0.00_);(\"$\"#,##0.00)", "($1,234.50)"},
        FormatCase{1234.5, "\"$\"#,##0.00_);(\"$\"#,##0.00)", "$1,234.50 "},
        FormatCase{-42, "[$€-407] #,##0.00;[Red]-[$€-407] #,##0.00", "-€ 42.00"},
        FormatCase{42, "#,##0.00 [$€-407]", "42.00 €"}, FormatCase{3, "0 \"pcs\"", "3 pcs"},
        FormatCase{0, "0.00;-0.00;\"zero\"", "zero"}, FormatCase{-1, "0;;", ""},
        FormatCase{7, "\\#0", "#7"},
        // A fraction is shown as General.
        FormatCase{1.5, "# ?/?", "1.5"}));

// Serials count days. With the 1900 base, 45352 expects 1 March 2024, and 45352.75 adds three
// quarters of a day, giving 18:00. With base1904 the same Friday is serial 43890, 1462 lower.
INSTANTIATE_TEST_SUITE_P(
    DatesAndTimes, NumberFormatTest,
    testing::Values(
        FormatCase{45352, "dd.mm.yyyy", "01.03.2024"}, FormatCase{45352, "m/d/yyyy", "3/1/2024"},
        FormatCase{45352, "d-mmm-yy", "1-Mar-24"},
        FormatCase{45352, "dddd, mmmm d", "Friday, March 1"},
        FormatCase{45352, "ddd mmmmm", "Fri M"},
        FormatCase{45352.75, "yyyy-mm-dd hh:mm", "2024-03-01 18:00"},
        FormatCase{0.6041666666666666, "h:mm AM/PM", "2:30 PM"},
        FormatCase{0.0004, "hh:mm:ss am/pm", "12:00:35 am"}, FormatCase{0.5, "h A/P", "12 P"},
        // Minutes, not months, after hours and before seconds.
        FormatCase{0.5208449074, "mm:ss", "30:01"},
        FormatCase{0.0418, "h \"h\" m \"min\"", "1 h 0 min"},
        // Elapsed time and fractions of a second; rounding carries into the minute.
        FormatCase{1.5, "[h]:mm:ss", "36:00:00"}, FormatCase{1.5, "[HH]", "36"},
        FormatCase{0.000005787, "mm:ss.00", "00:00.50"},
        FormatCase{0.0006944386574, "h:mm:ss", "0:01:00"},
        // The 1900 system's leap day that never was, its day 0, and 1904.
        FormatCase{60, "yyyy-mm-dd", "1900-02-29"}, FormatCase{61, "yyyy-mm-dd", "1900-03-01"},
        FormatCase{59, "yyyy-mm-dd dddd", "1900-02-28 Tuesday"},
        FormatCase{0, "dd.mm.yyyy", "00.01.1900"}, FormatCase{0, "dd.mm.yyyy", "01.01.1904", true},
        FormatCase{43890, "dd.mm.yyyy dddd", "01.03.2024 Friday", true},
        // Text in quotes and escapes is no date code.
        FormatCase{45352, "\"Day\" d \\o\\f mmmm", "Day 1 of March"},
        // Out of a date's range: the number.
        FormatCase{-1, "dd.mm.yyyy", "-1"}));

// builtIn maps an index to a code string. Index 0 and the unused index 200 both give an empty
// QString. Entry 8 carries the _) padding, so the positive 1234.5 is expected with a trailing
// space.
TEST(NumberFormat, BuiltInFormatsAreTheOnesExcelShows) {
    EXPECT_EQ(NumberFormat::builtIn(0), QString());
    EXPECT_EQ(NumberFormat::builtIn(4), QStringLiteral("#,##0.00"));
    EXPECT_EQ(NumberFormat::builtIn(14), QStringLiteral("m/d/yyyy"));
    EXPECT_EQ(NumberFormat::apply(45352.5, NumberFormat::builtIn(22)),
              QStringLiteral("3/1/2024 12:00"));
    EXPECT_EQ(NumberFormat::apply(1234.5, NumberFormat::builtIn(8)), QStringLiteral("$1,234.50 "));
    EXPECT_EQ(NumberFormat::builtIn(200), QString());
}

} // namespace
