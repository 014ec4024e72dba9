/*
 * Tests the sheet readers from MakeExcelReader, MakeLotusReader and MakeReaderFor, and the Sheet
 * helpers they share. Each table is fed into a TSheetTestSink, and its table name, field names and
 * QVariant rows are compared. Real files check sheet lists, headers, cell types and dates. Files
 * built here from le16, le32, f64 and record cover layouts the data set lacks, and sizes that lie.
 * Hostile inputs must throw an EDatabaseError whose message holds the file path and an expected
 * phrase, or open when none is expected.
 */
#include "SheetTestSink.h"

#include "MaillistTestPaths.h"
#include "base/Exceptions.h"
#include "maillist/database/Readers.h"
#include "maillist/database/SheetTable.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

QString dataFile(const QString &relative) {
    return MaillistTestPaths::testData() + QLatin1Char('/') + relative;
}

// Reads one table into a fresh sink and checks, through begun and ended, that the reader began and
// ended the table exactly once. The sink is returned so callers can inspect fields and rows.
TSheetTestSink readSheet(TLegacyReader &reader, const QString &database, const QString &table) {
    TSheetTestSink sink;
    reader.readTable(database, table, sink);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.ended, 1);
    return sink;
}

// The expected value of a date-time cell, built in UTC so the comparison does not depend on the
// machine's time zone. Seconds default to 0.
QVariant dateTime(int y, int m, int d, int h, int min, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

// A spot check: the value expected at a data row and column, both counted from 0. The header row
// is not counted, because it becomes the fields.
struct Sample {
    int row;
    int col;
    QVariant value;
};

// records counts data rows only. fields is the header row, with an empty QString where the header
// has no cell.
struct SheetCase {
    const char *file;
    QStringList sheets; // every table of the workbook, in order
    QString sheet;      // the one read
    QStringList fields;
    int records;
    std::vector<Sample> samples;
};

// Only the path is printed, so two cases that read different sheets of one workbook share a label.
void PrintTo(const SheetCase &c, std::ostream *os) {
    *os << c.file;
}

// The SheetJS sample: 1,2,3 / TRUE,FALSE,,"sheetjs" / "foo","bar",date,"0.3" /
// "baz",,"qux".
const std::vector<Sample> sheetJsSamples = {
    {0, 0, true},
    {0, 1, false},
    {0, 2, QVariant()},
    {0, 3, QStringLiteral("sheetjs")},
    {1, 0, QStringLiteral("foo")},
    {1, 2, dateTime(2014, 2, 19, 14, 30)},
    {1, 3, QStringLiteral("0.3")},
    {2, 0, QStringLiteral("baz")},
    {2, 1, QVariant()},
    {2, 2, QStringLiteral("qux")},
};

// The value keeps the CR LF of the formula text, while the SheetCases expect the header cell
// "abc\ndef" with LF only.
const std::vector<Sample> crlfSamples = {
    {0, 0, QStringLiteral("Formula")},
    {0, 1, QStringLiteral("abc\r\ndef")},
};

// Names Sheet1 to SheetN; for example, 3 gives Sheet1, Sheet2, Sheet3.
QStringList sheetNumbers(int n) {
    QStringList names;
    for (int i = 1; i <= n; ++i)
        names << QStringLiteral("Sheet%1").arg(i);
    return names;
}

class ExcelFileTest : public testing::TestWithParam<SheetCase> {};

TEST_P(ExcelFileTest, OpensWithItsSheetsFieldsAndValues) {
    const SheetCase &c = GetParam();
    const QString path = dataFile(QString::fromUtf8(c.file));
    auto reader = MakeExcelReader();
    EXPECT_EQ(reader->tableNames(path), c.sheets);
    const TSheetTestSink sink = readSheet(*reader, path, c.sheet);
    EXPECT_EQ(sink.table, c.sheet);
    EXPECT_EQ(sink.fields, c.fields);
    // The row count is asserted before the loops so that at() below cannot run past the end. Each
    // row must also be exactly as wide as the header.
    ASSERT_EQ(int(sink.rows.size()), c.records);
    for (const auto &row : sink.rows)
        EXPECT_EQ(int(row.size()), c.fields.size());
    for (const Sample &s : c.samples) {
        const QVariant &got = sink.rows.at(size_t(s.row)).at(size_t(s.col));
        EXPECT_EQ(got, s.value) << "row " << s.row << " col " << s.col << ": "
                                << got.toString().toStdString();
        // The type is checked apart from the value, because QVariant may compare some different
        // numeric types as equal.
        EXPECT_EQ(got.typeId(), s.value.typeId()) << "row " << s.row << " col " << s.col;
    }
}

// The SheetJS header has three cells but its rows have four, so the fourth field name is an empty
// QString. ragged.xls Sheet2 is empty: no fields and no rows, yet readSheet still requires one
// begin and one end.
INSTANTIATE_TEST_SUITE_P(
    RealWorkbooks, ExcelFileTest,
    testing::Values(
        SheetCase{"xls/sheetjs/write.xls",
                  {QStringLiteral("SheetJS")},
                  QStringLiteral("SheetJS"),
                  {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QString()},
                  3,
                  sheetJsSamples},
        // BIFF5 written with the Mac Roman code page.
        SheetCase{"xls/sheetjs/biff5/write.xls",
                  {QStringLiteral("SheetJS")},
                  QStringLiteral("SheetJS"),
                  {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QString()},
                  3,
                  sheetJsSamples},
        SheetCase{"xls/sheetjs/crlf/CRLFX5_5.XLS",
                  sheetNumbers(16),
                  QStringLiteral("Sheet1"),
                  {QStringLiteral("Normal"), QStringLiteral("abc\ndef")},
                  1,
                  crlfSamples},
        SheetCase{"xls/sheetjs/crlf/CRLFX5_4.XLS",
                  {QStringLiteral("Sheet 1")},
                  QStringLiteral("Sheet 1"),
                  {QStringLiteral("Normal"), QStringLiteral("abc\ndef")},
                  1,
                  crlfSamples},
        SheetCase{"xls/sheetjs/crlf/CRLFX5_3.XLS",
                  {QStringLiteral("Sheet 1")},
                  QStringLiteral("Sheet 1"),
                  {QStringLiteral("Normal"), QStringLiteral("abc\ndef")},
                  1,
                  crlfSamples},
        SheetCase{"xls/xlrd/biff4_no_format_no_window2.xls",
                  {QStringLiteral("Sheet 1")},
                  QStringLiteral("Sheet 1"),
                  {QStringLiteral("ID"), QStringLiteral("TOTAL"), QStringLiteral("MAIN"),
                   QStringLiteral("SUB")},
                  26,
                  {{0, 0, QStringLiteral("A")},
                   {0, 1, QStringLiteral("DOG & CAT PRODUCTS")},
                   {0, 3, QVariant()},
                   {25, 2, QStringLiteral("Giftware")}}},
        // Ragged rows; the wholly empty column E..., rows and the empty sheets.
        SheetCase{"xls/xlrd/ragged.xls",
                  {QStringLiteral("Sheet1"), QStringLiteral("Sheet2"), QStringLiteral("Sheet3")},
                  QStringLiteral("Sheet1"),
                  {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QString()},
                  4,
                  {{0, 1, QStringLiteral("e")},
                   {0, 2, QVariant()},
                   {2, 3, QStringLiteral("j")},
                   {3, 0, QStringLiteral("k")},
                   {3, 3, QStringLiteral("l")}}},
        SheetCase{"xls/xlrd/ragged.xls",
                  {QStringLiteral("Sheet1"), QStringLiteral("Sheet2"), QStringLiteral("Sheet3")},
                  QStringLiteral("Sheet2"),
                  {},
                  0,
                  {}},
        // Date, time and number formats; a date cell as a field name.
        SheetCase{"xls/xlrd/Formate.xls",
                  {QStringLiteral("Blätt1"), QStringLiteral("ÖÄÜ"), QStringLiteral("Blätt3"),
                   QStringLiteral("Formate")},
                  QStringLiteral("Blätt1"),
                  {QStringLiteral("Huber"), QStringLiteral("1907-07-03")},
                  9,
                  {{0, 0, QStringLiteral("Äcker")},
                   {0, 1, QDate(2005, 2, 23)},
                   {2, 1, QTime(6, 34)},
                   {4, 1, QTime(17, 47, 13)},
                   {5, 1, 0.974},
                   {7, 1, 1000.3}}},
        // A wholly empty row and column between the cells are dropped.
        SheetCase{"xls/xlrd/Formate.xls",
                  {QStringLiteral("Blätt1"), QStringLiteral("ÖÄÜ"), QStringLiteral("Blätt3"),
                   QStringLiteral("Formate")},
                  QStringLiteral("ÖÄÜ"),
                  {QStringLiteral("-100"), QString()},
                  1,
                  {{0, 0, QVariant()}, {0, 1, QStringLiteral("MERGED CELLS")}}}));

// A sheet name with a trailing $ opens the sheet without it, and the sink receives the bare name.
TEST(ExcelReader, DaoStyleSheetNameOpensTheSheet) {
    auto reader = MakeExcelReader();
    const TSheetTestSink sink = readSheet(*reader, dataFile(QStringLiteral("xls/xlrd/ragged.xls")),
                                          QStringLiteral("Sheet1$"));
    EXPECT_EQ(sink.table, QStringLiteral("Sheet1"));
    EXPECT_EQ(sink.rows.size(), 4u);
}

// The error must name both the workbook's file name and the sheet that was asked for.
TEST(ExcelReader, UnknownSheetNamesTheFileAndTheSheet) {
    auto reader = MakeExcelReader();
    TSheetTestSink sink;
    try {
        reader->readTable(dataFile(QStringLiteral("xls/xlrd/ragged.xls")), QStringLiteral("Nope"),
                          sink);
        FAIL() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("ragged.xls")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("Nope")));
    }
}

// Whole serials are expected as a QDate, fractions below 1 as a QTime, and a whole part with a
// fraction as a QDateTime. 41689.604166666664 is 0.6041666 × 24 = 14.5 hours past 19 Feb 2014, so
// 14:30. With the 1900 base, 59 is 28 Feb and 61 is 1 Mar. With the 1904 base, 0 is midnight and 1
// is 2 Jan 1904. Negative and huge values stay a double.
TEST(SheetDates, SerialsBecomeDatesTimesAndDateTimes) {
    EXPECT_EQ(Sheet::DateFromSerial(41689), QVariant(QDate(2014, 2, 19)));
    EXPECT_EQ(Sheet::DateFromSerial(59), QVariant(QDate(1900, 2, 28)));
    EXPECT_EQ(Sheet::DateFromSerial(61), QVariant(QDate(1900, 3, 1)));
    EXPECT_EQ(Sheet::DateFromSerial(1), QVariant(QDate(1900, 1, 1)));
    EXPECT_EQ(Sheet::DateFromSerial(0.5), QVariant(QTime(12, 0)));
    EXPECT_EQ(Sheet::DateFromSerial(0, true), QVariant(QTime(0, 0)));
    EXPECT_EQ(Sheet::DateFromSerial(1, true), QVariant(QDate(1904, 1, 2)));
    EXPECT_EQ(Sheet::DateFromSerial(41689.604166666664), dateTime(2014, 2, 19, 14, 30));
    EXPECT_EQ(Sheet::DateFromSerial(-1).typeId(), QMetaType::Double);
    EXPECT_EQ(Sheet::DateFromSerial(1e300).typeId(), QMetaType::Double);
}

TEST(SheetDates, DateFormatsAreToldFromNumberFormats) {
    for (const char *f : {"m/d/yy", "d-mmm-yy", "h:mm AM/PM", "[$-407]dd. mmmm yyyy", "[h]:mm:ss",
                          "yyyy\\-mm\\-dd", "dd/mm/yyyy;@"})
        EXPECT_TRUE(Sheet::IsDateFormat(QString::fromUtf8(f))) << f;
    for (const char *f : {"General", "0.00", "#,##0;[Red]-#,##0", "0.00 \"days\"", "@", "0.00E+00",
                          "[Red]0", "\\d0", "_(* #,##0_)", ""})
        EXPECT_FALSE(Sheet::IsDateFormat(QString::fromUtf8(f))) << f;
}

} // namespace

namespace {

// folder is the database. Each worksheet file in it is a table named after the file's base name.
struct LotusCase {
    const char *folder;
    QString table;
    std::vector<Sample> samples;
};

void PrintTo(const LotusCase &c, std::ostream *os) {
    *os << c.folder << " " << c.table.toStdString();
}

class LotusFileTest : public testing::TestWithParam<LotusCase> {};

// The Quattro Pro files: 1,2,3 / 1,0,,"sheetjs" / "foo","bar",date,0.3 /
// "baz",,"qux"; the booleans are formulas giving 1 and 0.
TEST_P(LotusFileTest, OpensWithItsFieldsAndValues) {
    // Unlike the workbook cases, the flags here are expected as the doubles 1.0 and 0.0, and row 2
    // ends in an empty fourth cell.
    const LotusCase &c = GetParam();
    auto reader = MakeLotusReader();
    const QString folder = dataFile(QString::fromUtf8(c.folder));
    const TSheetTestSink sink = readSheet(*reader, folder, c.table);
    EXPECT_EQ(sink.table, c.table);
    EXPECT_EQ(sink.fields, (QStringList{QStringLiteral("1"), QStringLiteral("2"),
                                        QStringLiteral("3"), QString()}));
    ASSERT_EQ(sink.rows.size(), 3u);
    EXPECT_EQ(sink.rows[0],
              (std::vector<QVariant>{1.0, 0.0, QVariant(), QStringLiteral("sheetjs")}));
    EXPECT_EQ(sink.rows[2], (std::vector<QVariant>{QStringLiteral("baz"), QVariant(),
                                                   QStringLiteral("qux"), QVariant()}));
    for (const Sample &s : c.samples) {
        const QVariant &got = sink.rows.at(size_t(s.row)).at(size_t(s.col));
        EXPECT_EQ(got.typeId(), s.value.typeId()) << "row " << s.row << " col " << s.col;
        // Quattro stored 0.3 as the double one step above it.
        if (s.value.typeId() == QMetaType::Double)
            EXPECT_DOUBLE_EQ(got.toDouble(), s.value.toDouble())
                << "row " << s.row << " col " << s.col;
        else
            EXPECT_EQ(got, s.value) << "row " << s.row << " col " << s.col;
    }
}

// WK1 cells carry their format; WK3 and WK4 keep it in FORMAT records of
// their own (here a run of two columns, then the date column). Either way
// the date is a date.
INSTANTIATE_TEST_SUITE_P(
    QuattroWorksheets, LotusFileTest,
    testing::Values(
        LotusCase{"lotus/sheetjs/artifacts/quattro",
                  QStringLiteral("write_L2"),
                  {{1, 0, QStringLiteral("foo")}, {1, 2, QDate(2014, 2, 19)}, {1, 3, 0.3}}},
        LotusCase{"lotus/sheetjs/artifacts/quattro",
                  QStringLiteral("write_L3"),
                  {{1, 1, QStringLiteral("bar")}, {1, 2, QDate(2014, 2, 19)}, {1, 3, 0.3}}},
        LotusCase{"lotus/sheetjs/artifacts/quattro",
                  QStringLiteral("write_L45"),
                  {{1, 1, QStringLiteral("bar")}, {1, 2, QDate(2014, 2, 19)}, {1, 3, 0.3}}}));

// Table names are base names: write_L2 comes from write_L2.wk1. The crlf folder lists CRLFR9 once.
TEST(LotusReader, FolderListsOneTablePerWorksheetFile) {
    auto reader = MakeLotusReader();
    EXPECT_EQ(reader->tableNames(dataFile(QStringLiteral("lotus/sheetjs/artifacts/quattro"))),
              (QStringList{QStringLiteral("write_L2"), QStringLiteral("write_L3"),
                           QStringLiteral("write_L45")}));
    EXPECT_EQ(reader->tableNames(dataFile(QStringLiteral("lotus/sheetjs/crlf"))),
              QStringList{QStringLiteral("CRLFR9")});
}

// A folder opened as one version lists that version's files only, in any
// letter case; another version's file is named in the error.
TEST(LotusReader, FolderOpenedAsOneVersionListsThatVersion) {
    QTemporaryDir dir;
    const QString quattro = dataFile(QStringLiteral("lotus/sheetjs/artifacts/quattro/"));
    ASSERT_TRUE(QFile::copy(quattro + QStringLiteral("write_L2.wk1"),
                            dir.filePath(QStringLiteral("Old.WK1"))));
    ASSERT_TRUE(QFile::copy(quattro + QStringLiteral("write_L3.wk3"),
                            dir.filePath(QStringLiteral("Mid.wK3"))));
    ASSERT_TRUE(QFile::copy(quattro + QStringLiteral("write_L45.wk4"),
                            dir.filePath(QStringLiteral("New.WK4"))));
    // The argument to MakeLotusReader picks one version's extension, matched in any case (WK4,
    // wK3, WK1). MakeReaderFor picks the same from a connect string.
    EXPECT_EQ(MakeLotusReader(QStringLiteral("wk4"))->tableNames(dir.path()),
              QStringList{QStringLiteral("New")});
    EXPECT_EQ(MakeLotusReader(QStringLiteral("wk1"))->tableNames(dir.path()),
              QStringList{QStringLiteral("Old")});
    EXPECT_EQ(MakeReaderFor(QStringLiteral("Lotus WK3;"))->tableNames(dir.path()),
              QStringList{QStringLiteral("Mid")});
    // Table names match in any case too: new opens New.WK4.
    EXPECT_EQ(readSheet(*MakeLotusReader(QStringLiteral("wk4")), dir.path(), QStringLiteral("new"))
                  .rows.size(),
              3u);
    // Reading the WK1 file through a WK4 reader must fail. The message names the file and the
    // connect that would open it.
    try {
        TSheetTestSink sink;
        MakeReaderFor(QStringLiteral("Lotus WK4;"))
            ->readTable(dir.path(), QStringLiteral("Old"), sink);
        ADD_FAILURE() << "a WK1 file opened as WK4";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Old.WK1"))) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Lotus WK1;\""))) << e.what();
    }
}

// 1-2-3 Release 9 writes a line break inside a WK3 label as LMBCS 0F 2D
// 0F 2A, as in its WK4 files.
TEST(LotusReader, Release9Wk3LineBreakIsALineBreak) {
    // The wk3-only reader is used because the folder also holds a WK4 file of that name, and this
    // check is about the WK3 one.
    const TSheetTestSink sink =
        readSheet(*MakeLotusReader(QStringLiteral("wk3")),
                  dataFile(QStringLiteral("lotus/sheetjs/crlf")), QStringLiteral("CRLFR9"));
    EXPECT_EQ(sink.fields, (QStringList{QStringLiteral("Normal"), QStringLiteral("abc\r\ndef")}));
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0][1].toString(), QStringLiteral("abc\r\ndef"));
}

// 1-2-3 writes a line break inside a label as LMBCS 0F 2D 0F 2A; a formula's
// text result comes in the STRING record after it.
TEST(LotusReader, LineBreaksAndFormulaTextSurvive) {
    // The default reader is asked for crlfr9 in lower case, and the sink receives the name as the
    // file spells it.
    auto reader = MakeLotusReader();
    const TSheetTestSink sink = readSheet(*reader, dataFile(QStringLiteral("lotus/sheetjs/crlf")),
                                          QStringLiteral("crlfr9"));
    EXPECT_EQ(sink.table, QStringLiteral("CRLFR9"));
    EXPECT_EQ(sink.fields, (QStringList{QStringLiteral("Normal"), QStringLiteral("abc\r\ndef")}));
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0],
              (std::vector<QVariant>{QStringLiteral("Formula"), QStringLiteral("abc\r\ndef")}));
}

} // namespace

namespace {

// Little-endian 16 bits of v, for example 0x1234 gives the bytes 0x34, 0x12. Higher bits are
// dropped.
QByteArray le16(int v) {
    QByteArray b(2, '\0');
    b[0] = char(v & 0xFF);
    b[1] = char((v >> 8) & 0xFF);
    return b;
}

// Low half first, for example 0x800000F9 gives F9 00 00 80.
QByteArray le32(quint32 v) {
    return le16(int(v & 0xFFFF)) + le16(int(v >> 16));
}

// A 16-bit id, a 16-bit body length, then the body. The length is the body's real size, so a
// record built here is never short by itself.
QByteArray record(int id, const QByteArray &body) {
    return le16(id) + le16(int(body.size())) + body;
}

// The double's bytes in host order, which matches the files' little-endian layout only on a
// little-endian host.
QByteArray f64(double v) {
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8);
    return b;
}

// Row then column, each as 16 little-endian bits.
QByteArray cell(int row, int col) {
    return le16(row) + le16(col);
}

// A BIFF2 worksheet as Excel 2.1 wrote it: formats by their order, cells
// with three attribute bytes (the second holds the format), a formula whose
// text result follows in a STRING record.
QByteArray biff2Sheet() {
    // plain and dated are the three attribute bytes each cell carries. dated's second byte, 2,
    // picks the third format record in order from 0, which is dd.mm.yyyy.
    const QByteArray plain("\0\0\0", 3), dated("\0\x02\0", 3);
    // The text's length is one byte, so a label built here holds at most 255 bytes.
    auto label = [&](int row, int col, const QByteArray &text) -> QByteArray {
        return record(0x0004, cell(row, col) + plain + char(text.size()) + text);
    };
    QByteArray f;
    f += record(0x0009, le16(0) + le16(0x0010));
    f += record(0x001E, QByteArray("\x07General", 8));
    f += record(0x001E, QByteArray("\x04"
                                   "0.00",
                                   5));
    f += record(0x001E, QByteArray("\x0A"
                                   "dd.mm.yyyy",
                                   11));
    f += label(0, 0, "Name") + label(0, 1, "Born") + label(0, 2, "Count") + label(0, 3, "Paid");
    f += label(1, 0, "Ann");
    f += record(0x0003, cell(1, 1) + dated + f64(41689));
    f += record(0x0002, cell(1, 2) + plain + le16(7));
    // The formula sits at sheet row 2, column 0. Its text comes from the record written right
    // after it, and the test expects "Böb" there in data row 1.
    QByteArray textResult("\0\0\0\0\0\0\xFF\xFF", 8);
    f += record(0x0006, cell(2, 0) + plain + textResult + QByteArray("\0\x01\x17", 3));
    f += record(0x0007, QByteArray("\x03"
                                   "B\xF6"
                                   "b",
                                   4)); // Windows-1252 ö
    f += record(0x0005, cell(2, 3) + plain + QByteArray("\x01\0", 2));
    f += record(0x000A, {});
    return f;
}

// A failed write is recorded with ADD_FAILURE, but the path is still returned, so the test goes on
// and fails at the read.
QString writeTemp(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

// A WK3 worksheet whose FORMAT records mark dates: row 1 sets column 0
// general and, by a repeat, columns 1 and 2 as dates (D4); row 2 copies
// row 1; row 3 has a repeat count running past the last column.
TEST(LotusReader, Wk3DateFormatsFollowTheirRows) {
    // Numbers are written doubled, le16(value * 2), so 5000 is stored as 10000. The expected rows
    // read it back as 5000.
    const auto number = [&](int row, int col, qint16 value) {
        return record(0x0018, le16(row) + char(0) + char(col) + le16(value * 2));
    };
    // A label: the row, a zero byte, the column byte, an apostrophe, then the text ending in a
    // zero byte.
    const auto text = [&](int row, int col, const QByteArray &label) {
        return record(0x0016, le16(row) + char(0) + char(col) + "'" + label + '\0');
    };
    QByteArray f = record(0x0000, QByteArray("\0\x10\x04\0", 4) + QByteArray(22, '\0'));
    f += record(0x0013, QByteArray("\0\0", 2) + le16(1) + le32(0x7F) + le32(0x800000F9) + char(1));
    f += record(0x0013, QByteArray("\0\x02", 2) + le16(2) + le16(0) + le16(1));
    f += record(0x0013, QByteArray("\0\0", 2) + le16(3) + le32(0x800000F9) + char(-1) + le32(0xF9));
    f += text(0, 0, "N") + text(0, 1, "A") + text(0, 2, "B");
    for (int row = 1; row <= 3; ++row)
        f += number(row, 0, 5000) + number(row, 1, 5000) + number(row, 2, 5000);
    f += record(0x0001, {});
    QTemporaryDir dir;
    writeTemp(dir, QStringLiteral("dates.wk3"), f);
    auto reader = MakeLotusReader();
    TSheetTestSink sink;
    reader->readTable(dir.path(), QStringLiteral("dates"), sink);
    const QVariant date = QDate(1913, 9, 8); // serial 5000
    ASSERT_EQ(sink.rows.size(), 3u);
    // Rows 1 and 2 keep column 0 a number and columns 1 and 2 dates. Row 3's long repeat makes all
    // three columns dates.
    EXPECT_EQ(sink.rows[0], (std::vector<QVariant>{5000.0, date, date}));
    EXPECT_EQ(sink.rows[1], (std::vector<QVariant>{5000.0, date, date}));
    EXPECT_EQ(sink.rows[2], (std::vector<QVariant>{date, date, date}));
}

TEST(ExcelReader, Biff2WorksheetOpensWithItsData) {
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("old.xls"), biff2Sheet());
    auto reader = MakeExcelReader();
    EXPECT_EQ(reader->tableNames(path), QStringList{QStringLiteral("Sheet 1")});
    const TSheetTestSink sink = readSheet(*reader, path, QStringLiteral("Sheet 1"));
    EXPECT_EQ(sink.fields, (QStringList{QStringLiteral("Name"), QStringLiteral("Born"),
                                        QStringLiteral("Count"), QStringLiteral("Paid")}));
    ASSERT_EQ(sink.rows.size(), 2u);
    EXPECT_EQ(sink.rows[0],
              (std::vector<QVariant>{QStringLiteral("Ann"), QDate(2014, 2, 19), 7.0, QVariant()}));
    EXPECT_EQ(sink.rows[1],
              (std::vector<QVariant>{QStringLiteral("Böb"), QVariant(), QVariant(), true}));
}

// A BIFF8 workbook as a bare stream (readers accept one without its OLE2
// container) whose shared-string table declares four billion strings.
QByteArray hugeDeclaredSst(quint32 sheetOffsetShift = 0) {
    QByteArray globals = record(0x0809, le16(0x0600) + le16(0x0005) + QByteArray(4, '\0'));
    // The counts are 0xFFFFFFFF but the table holds one string, x, which the test expects as the
    // first field name.
    globals += record(0x00FC, le32(0xFFFFFFFFu) + le32(0xFFFFFFFFu) + le16(1) + '\0' + 'x');
    const QByteArray sheetName = QByteArray("\x01\0S", 3);
    const int boundSize = 4 + 4 + 2 + sheetName.size();
    const int eofSize = 4;
    // The offset adds the globals so far, the sheet-list record still to come (4 + 4 + 2 + 3 = 13
    // bytes) and the 4-byte end record. That lands it on the sheet's first byte, and
    // sheetOffsetShift moves it past the end for the "outside" case.
    const quint32 offset = quint32(globals.size() + boundSize + eofSize) + sheetOffsetShift;
    globals += record(0x0085, le32(offset) + QByteArray(2, '\0') + sheetName);
    globals += record(0x000A, {});
    QByteArray sheet = record(0x0809, le16(0x0600) + le16(0x0010) + QByteArray(4, '\0'));
    sheet += record(0x00FD, cell(0, 0) + le16(0) + le32(0));
    sheet += record(0x00FD, cell(1, 0) + le16(0) + le32(5000000)); // no such string
    // A number at the far corner, row and column 65535. The test expects it as the second column
    // of the only data row, so the empty rows and columns in between are dropped and no grid is
    // allocated for them.
    sheet += record(0x0203, cell(65535, 65535) + le16(0) + f64(1.5));
    sheet += record(0x000A, {});
    return globals + sheet;
}

TEST(ExcelReader, DeclaredSizesAreNotTrusted) {
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("huge.xls"), hugeDeclaredSst());
    auto reader = MakeExcelReader();
    const TSheetTestSink sink = readSheet(*reader, path, QStringLiteral("S"));
    EXPECT_EQ(sink.fields, (QStringList{QStringLiteral("x"), QString()}));
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0], (std::vector<QVariant>{QVariant(), 1.5}));
}

// A 1024-byte file: a 512-byte header whose fields are set at fixed offsets, then one sector.
// fatCount, dirStart and fatEntry0, the value written at byte 512, are the three values the
// hostile cases vary.
QByteArray compoundWith(quint32 fatCount, quint32 dirStart, quint32 fatEntry0) {
    QByteArray f(1024, '\0');
    const char sig[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    std::memcpy(f.data(), sig, 8);
    f.replace(0x1E, 2, le16(9));
    f.replace(0x20, 2, le16(6));
    f.replace(0x2C, 4, le32(fatCount));
    f.replace(0x30, 4, le32(dirStart));
    f.replace(0x38, 4, le32(4096));
    f.replace(0x44, 4, le32(0xFFFFFFFEu));
    f.replace(0x4C, 4, le32(0)); // the table is sector 0
    for (int i = 1; i < 109; ++i)
        f.replace(0x4C + 4 * i, 4, le32(0xFFFFFFFFu));
    f.replace(512, 4, le32(fatEntry0));
    return f;
}

// bytes is a function, so each instance builds or reads its file only when it runs.
struct HostileCase {
    const char *name;
    std::function<QByteArray()> bytes;
    const char *message; // part of the error; nullptr when the file opens
};

void PrintTo(const HostileCase &c, std::ostream *os) {
    *os << c.name;
}

class HostileExcelTest : public testing::TestWithParam<HostileCase> {};

// Lists the sheets, then reads each one; either step may throw. An error must hold the path in
// native separators and the case's phrase.
TEST_P(HostileExcelTest, ClearErrorNamingTheFile) {
    const HostileCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("bad.xls"), c.bytes());
    auto reader = MakeExcelReader();
    try {
        const QStringList sheets = reader->tableNames(path);
        for (const QString &sheet : sheets) {
            TSheetTestSink sink;
            reader->readTable(path, sheet, sink);
        }
        EXPECT_EQ(c.message, nullptr) << "no error";
    } catch (const EDatabaseError &e) {
        ASSERT_NE(c.message, nullptr) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
            << e.message().toStdString();
    }
}

// The first keep bytes of a data file, or empty bytes when the file cannot be opened.
QByteArray realFile(const char *name, int keep) {
    QFile f(dataFile(QString::fromUtf8(name)));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().left(keep);
}

// A zip header is expected to be reported as .xlsx, apart from plain text that is merely not a
// workbook.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileExcelTest,
    testing::Values(
        HostileCase{"empty", []() -> QByteArray { return QByteArray(); }, "empty"},
        HostileCase{"text",
                    []() -> QByteArray { return QByteArray("Name,Email\r\nAnn,a@x.org\r\n"); },
                    "not an Excel workbook"},
        HostileCase{"xlsx", []() -> QByteArray { return QByteArray("PK\x03\x04 rest of a zip"); },
                    ".xlsx"},
        HostileCase{"biff8 cut in its header",
                    []() -> QByteArray { return realFile("xls/sheetjs/write.xls", 600); },
                    "damaged"},
        HostileCase{"biff8 cut mid-stream",
                    []() -> QByteArray { return realFile("xls/sheetjs/write.xls", 6000); },
                    "truncated"},
        HostileCase{"biff5 cut mid-stream",
                    []() -> QByteArray { return realFile("xls/sheetjs/biff5/write.xls", 2000); },
                    "truncated"},
        HostileCase{"biff4 cut mid-record",
                    []() -> QByteArray {
                        return realFile("xls/xlrd/biff4_no_format_no_window2.xls", 1000);
                    },
                    "truncated"},
        HostileCase{"huge table count",
                    []() -> QByteArray { return compoundWith(0xFFFFFFFFu, 1, 0xFFFFFFFDu); },
                    "damaged"},
        HostileCase{"directory chain loops", []() -> QByteArray { return compoundWith(1, 0, 0); },
                    "damaged"},
        HostileCase{"sheet outside the stream",
                    []() -> QByteArray { return hugeDeclaredSst(100000); }, "outside"},
        HostileCase{"record longer than the file",
                    []() -> QByteArray {
                        // A record that declares 0xFFFF bytes of body but is followed by only two
                        // must stop with "truncated" instead of reading past the end.
                        return record(0x0809, le16(0x0600) + le16(0x0005)) + le16(0x0042) +
                               le16(0xFFFF) + "ab";
                    },
                    "truncated"},
        HostileCase{"no workbook stream",
                    []() -> QByteArray { return compoundWith(1, 0xFFFFFFFEu, 0xFFFFFFFEu); },
                    "damaged"}));

class HostileLotusTest : public testing::TestWithParam<HostileCase> {};

TEST_P(HostileLotusTest, ClearErrorNamingTheFile) {
    const HostileCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = writeTemp(dir, QStringLiteral("bad.wk1"), c.bytes());
    auto reader = MakeLotusReader();
    // Listing goes by file name, so even an unreadable bad.wk1 is listed as bad, and an error can
    // only come from reading.
    ASSERT_EQ(reader->tableNames(dir.path()), QStringList{QStringLiteral("bad")});
    try {
        TSheetTestSink sink;
        reader->readTable(dir.path(), QStringLiteral("bad"), sink);
        EXPECT_EQ(c.message, nullptr) << "no error";
    } catch (const EDatabaseError &e) {
        ASSERT_NE(c.message, nullptr) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
            << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileLotusTest,
    testing::Values(
        HostileCase{"empty", []() -> QByteArray { return QByteArray(); }, "not a Lotus"},
        HostileCase{"an Excel file",
                    []() -> QByteArray { return realFile("xls/sheetjs/write.xls", 20000); },
                    "not a Lotus"},
        HostileCase{"unknown version", []() -> QByteArray { return record(0, le16(0x0999)); },
                    "known version"},
        HostileCase{"wk1 cut mid-record",
                    []() -> QByteArray {
                        return realFile("lotus/sheetjs/artifacts/quattro/write_L2.wk1", 500);
                    },
                    "truncated"},
        HostileCase{"wk4 cut mid-record",
                    []() -> QByteArray { return realFile("lotus/sheetjs/crlf/CRLFR9.WK4", 2700); },
                    "truncated"},
        // Cells at the far corner and labels without their terminating zero.
        HostileCase{"wk3 far cells",
                    []() -> QByteArray {
                        return record(0, le16(0x1000)) +
                               record(0x16, le16(0) + QByteArray(2, '\0') + "'Name") +
                               record(0x16, le16(0xFFFF) + QByteArray("\0\xFF", 2) + "'x") +
                               record(0x18, le16(3) + QByteArray(2, '\0') + le16(0x0009)) +
                               record(1, {});
                    },
                    nullptr}));

// A missing folder fails when listing; a missing worksheet in an existing folder fails when
// reading.
TEST(LotusReader, MissingFolderOrWorksheetIsAClearError) {
    auto reader = MakeLotusReader();
    EXPECT_THROW(reader->tableNames(QStringLiteral("/no/such/folder")), EDatabaseError);
    TSheetTestSink sink;
    EXPECT_THROW(reader->readTable(dataFile(QStringLiteral("lotus/sheetjs/crlf")),
                                   QStringLiteral("nope"), sink),
                 EDatabaseError);
}

// Line breaks inside labels as each writer stores them: raw CR LF and LF
// (Quattro Pro's WK1), LMBCS group 0F (1-2-3's WK3/WK4), followed by a
// letter from LMBCS group 1 that must not be taken into the break. The
// files' extensions are in upper and mixed case.
TEST(LotusReader, LineBreaksInLabelsWhateverTheWriter) {
    QTemporaryDir dir;
    // Column comes before row here, the reverse of the WK3 label below.
    const auto wk1Label = [](int row, int col, const QByteArray &text) {
        return record(0x0F, QByteArray(1, '\xFF') + le16(col) + le16(row) + "'" + text + '\0');
    };
    writeTemp(dir, QStringLiteral("QUATTRO.WK1"),
              record(0, le16(0x0406)) + wk1Label(0, 0, "Note") + wk1Label(1, 0, "one\r\ntwo") +
                  wk1Label(2, 0, "three\nfour") + record(1, {}));
    const auto wk3Label = [](int row, int col, const QByteArray &text) {
        return record(0x16, le16(row) + char(0) + char(col) + "'" + text + '\0');
    };
    writeTemp(dir, QStringLiteral("Lmbcs.Wk3"),
              record(0, le16(0x1000)) + wk3Label(0, 0, "Note") +
                  wk3Label(1, 0,
                           "abc\x0F\x2D\x0F\x2A\x81"
                           "def") +
                  record(1, {}));
    auto reader = MakeLotusReader();
    // Names are listed as the files spell them, whatever the case of their extensions.
    EXPECT_EQ(reader->tableNames(dir.path()),
              (QStringList{QStringLiteral("Lmbcs"), QStringLiteral("QUATTRO")}));
    const TSheetTestSink quattro = readSheet(*reader, dir.path(), QStringLiteral("quattro"));
    ASSERT_EQ(quattro.rows.size(), 2u);
    EXPECT_EQ(quattro.rows[0][0], QVariant(QStringLiteral("one\r\ntwo")));
    EXPECT_EQ(quattro.rows[1][0], QVariant(QStringLiteral("three\nfour")));
    const TSheetTestSink lmbcs = readSheet(*reader, dir.path(), QStringLiteral("Lmbcs"));
    ASSERT_EQ(lmbcs.rows.size(), 1u);
    // The four break bytes become CR LF, and the 0x81 after them is expected as ü. The break takes
    // exactly its four bytes.
    EXPECT_EQ(lmbcs.rows[0][0], QVariant(QStringLiteral("abc\r\n\u00FC"
                                                        "def")));
}

TEST(LotusReader, FarCellsAndSmallNumbersAreRead) {
    QTemporaryDir dir;
    writeTemp(dir, QStringLiteral("far.wk3"),
              record(0, le16(0x1000)) + record(0x16, le16(0) + QByteArray(2, '\0') + "'Name") +
                  record(0x16, le16(0xFFFF) + QByteArray("\0\xFF", 2) + "'x") +
                  record(0x18, le16(3) + QByteArray(2, '\0') + le16(0x0053)) + record(1, {}));
    auto reader = MakeLotusReader();
    const TSheetTestSink sink = readSheet(*reader, dir.path(), QStringLiteral("far"));
    // The label at column 255 adds a second field with an empty name. Row 65535 follows row 3
    // directly in the data rows, with nothing in between.
    EXPECT_EQ(sink.fields, (QStringList{QStringLiteral("Name"), QString()}));
    ASSERT_EQ(sink.rows.size(), 2u);
    EXPECT_EQ(sink.rows[0], (std::vector<QVariant>{2500.0, QVariant()})); // 5 times 500
    EXPECT_EQ(sink.rows[1], (std::vector<QVariant>{QVariant(), QStringLiteral("x")}));
}

} // namespace

namespace {

// A file may give a cell twice; an empty repeat of a header cell must not
// leave the table without its header, nor the sink without its columns.
TEST(SheetTable, RepeatedEmptyCellKeepsTheHeader) {
    // A scan calls visit once per cell; its bool argument is ignored here. The second, empty visit
    // of (0,0) must not remove EMAILID from the header.
    const Sheet::TCellScan scan = [](const Sheet::TCellVisitor &visit, bool) {
        visit(0, 0, QVariant(QStringLiteral("EMAILID")));
        visit(0, 0, QVariant(QString()));
        visit(1, 0, QVariant(QStringLiteral("a@x.org")));
    };
    TSheetTestSink sink;
    // EmitTable runs the scan and feeds the sink, and one field plus one one-cell row are
    // expected.
    Sheet::EmitTable(QStringLiteral("t"), scan, sink);
    EXPECT_EQ(sink.fields, QStringList{QStringLiteral("EMAILID")});
    ASSERT_EQ(sink.rows.size(), 1u);
    EXPECT_EQ(sink.rows[0].size(), 1u);
}

} // namespace
