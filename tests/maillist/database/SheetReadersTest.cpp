#include "SheetTestSink.h"

#include "MaillistTestPaths.h"
#include "base/Exceptions.h"
#include "maillist/database/SheetTable.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

namespace {

QString dataFile(const QString &relative) {
    return MaillistTestPaths::testData() + QLatin1Char('/') + relative;
}

TSheetTestSink readSheet(TLegacyReader &reader, const QString &database, const QString &table) {
    TSheetTestSink sink;
    reader.readTable(database, table, sink);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.ended, 1);
    return sink;
}

QVariant dateTime(int y, int m, int d, int h, int min, int s = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min, s), Qt::UTC);
}

struct Sample {
    int row;
    int col;
    QVariant value;
};

struct SheetCase {
    const char *file;
    QStringList sheets; // every table of the workbook, in order
    QString sheet;      // the one read
    QStringList fields;
    int records;
    std::vector<Sample> samples;
};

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

const std::vector<Sample> crlfSamples = {
    {0, 0, QStringLiteral("Formula")},
    {0, 1, QStringLiteral("abc\r\ndef")},
};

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
    ASSERT_EQ(int(sink.rows.size()), c.records);
    for (const auto &row : sink.rows)
        EXPECT_EQ(int(row.size()), c.fields.size());
    for (const Sample &s : c.samples) {
        const QVariant &got = sink.rows.at(size_t(s.row)).at(size_t(s.col));
        EXPECT_EQ(got, s.value) << "row " << s.row << " col " << s.col << ": "
                                << got.toString().toStdString();
        EXPECT_EQ(got.typeId(), s.value.typeId()) << "row " << s.row << " col " << s.col;
    }
}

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

TEST(ExcelReader, DaoStyleSheetNameOpensTheSheet) {
    auto reader = MakeExcelReader();
    const TSheetTestSink sink = readSheet(*reader, dataFile(QStringLiteral("xls/xlrd/ragged.xls")),
                                          QStringLiteral("Sheet1$"));
    EXPECT_EQ(sink.table, QStringLiteral("Sheet1"));
    EXPECT_EQ(sink.rows.size(), 4u);
}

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

// WK1 cells carry their format, so the date is a date; WK3 and WK4 keep
// formats in style records this reader does not follow, so it stays the
// serial number.
INSTANTIATE_TEST_SUITE_P(
    QuattroWorksheets, LotusFileTest,
    testing::Values(
        LotusCase{"lotus/sheetjs/artifacts/quattro",
                  QStringLiteral("write_L2"),
                  {{1, 0, QStringLiteral("foo")}, {1, 2, QDate(2014, 2, 19)}, {1, 3, 0.3}}},
        LotusCase{"lotus/sheetjs/artifacts/quattro",
                  QStringLiteral("write_L3"),
                  {{1, 1, QStringLiteral("bar")}, {1, 2, 41689.0}, {1, 3, 0.3}}},
        LotusCase{"lotus/sheetjs/artifacts/quattro",
                  QStringLiteral("write_L45"),
                  {{1, 1, QStringLiteral("bar")}, {1, 2, 41689.0}, {1, 3, 0.3}}}));

TEST(LotusReader, FolderListsOneTablePerWorksheetFile) {
    auto reader = MakeLotusReader();
    EXPECT_EQ(reader->tableNames(dataFile(QStringLiteral("lotus/sheetjs/artifacts/quattro"))),
              (QStringList{QStringLiteral("write_L2"), QStringLiteral("write_L3"),
                           QStringLiteral("write_L45")}));
    EXPECT_EQ(reader->tableNames(dataFile(QStringLiteral("lotus/sheetjs/crlf"))),
              QStringList{QStringLiteral("CRLFR9")});
}

// 1-2-3 writes a line break inside a label as LMBCS 0F 2D 0F 2A; a formula's
// text result comes in the STRING record after it.
TEST(LotusReader, LineBreaksAndFormulaTextSurvive) {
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
