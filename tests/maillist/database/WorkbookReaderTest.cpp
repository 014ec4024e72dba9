/*
 * Reads xlsx and ods workbooks, written by Python libraries, by Excel and by LibreOffice, through
 * the readers from MakeXlsxReader and MakeOdsReader, and checks what they give. Each read goes
 * through readTable into a TSheetTestSink, and texts() turns the collected values into the strings
 * a user would see. Tests check sheet order, field names, shown cell text, which values keep a
 * typed QVariant, the 1900 and 1904 date systems, a 100,000-row sheet, and the EDatabaseError
 * raised for broken files. The broken files are built into a QTemporaryDir at test time, from
 * bytes, from truncated copies, or by a Python script that rewrites one zip part.
 */
#include "SheetTestSink.h"

#include "MaillistTestPaths.h"
#include "base/Exceptions.h"
#include "maillist/database/ValueText.h"
#include "utils/TestEnv.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Full path of a file in the test data's workbooks folder; the name is taken as UTF-8 so names
// like "Grüße" work.
QString workbook(const char *name) {
    return MaillistTestPaths::testData() + QStringLiteral("/workbooks/") + QString::fromUtf8(name);
}

// Reads one sheet and checks that the sink was opened and closed exactly once. A reader that skips
// either call, or makes it twice, fails here for every sheet read through this helper.
TSheetTestSink readSheet(TLegacyReader &reader, const QString &file, const QString &table) {
    TSheetTestSink sink;
    reader.readTable(file, table, sink);
    EXPECT_EQ(sink.begun, 1);
    EXPECT_EQ(sink.ended, 1);
    return sink;
}

// Every value as the list shows it (typed values by their own text).
std::vector<QStringList> texts(const TSheetTestSink &sink) {
    // TValueKind::Variant lets each value's own type pick its text, so doubles, dates and strings
    // all pass through ValueText::format the same way.
    std::vector<QStringList> out;
    for (const auto &row : sink.rows) {
        QStringList line;
        for (const QVariant &v : row)
            line << ValueText::format(v, TValueKind::Variant);
        out.push_back(line);
    }
    return out;
}

// Runs a few lines of Python (Debian's, with zipfile) in `dir`.
void python(const QString &dir, const QString &code) {
    // Runs the interpreter from TestEnv::pythonPath with "-c" and `dir` as working directory, so
    // relative names like 'big.xlsx' land in the temporary folder. 120000 is passed as the run's
    // time limit.
    const auto r =
        TestEnv::run(TestEnv::pythonPath(), {QStringLiteral("-c"), code}, {}, 120000, dir);
    // ASSERT stops only this helper, so callers go on to a read that then fails on the missing
    // file, with Python's stderr shown above.
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// Header row shared by the xlsx and ods "Contacts" sheets; the blank ninth header is expected as
// an empty field name from the reader.
const QStringList kContactFields = {
    QStringLiteral("Name"),   QStringLiteral("Email"),  QStringLiteral("Amount"),
    QStringLiteral("Share"),  QStringLiteral("Joined"), QStringLiteral("Time"),
    QStringLiteral("Active"), QStringLiteral("Count"),  QString(), // F9 in the engine
    QStringLiteral("Note")};

// The xlsx file is expected to give each cell in its display format, for example "1,234.50",
// "26%", "2:30 PM" and "003", and not the raw stored number.
TEST(WorkbookReader, OpenpyxlWorkbookShowsCellsAsFormatted) {
    auto reader = MakeXlsxReader();
    const QString file = workbook("people.xlsx");
    // Sheets in workbook order, the hidden one too.
    EXPECT_EQ(reader->tableNames(file),
              (QStringList{QStringLiteral("Contacts"), QStringLiteral("Hidden one"),
                           QStringLiteral("Empty"), QStringLiteral("Grüße 2024")}));
    // readSheet already checks the begin and end calls; the tests here check only fields and rows.
    const TSheetTestSink contacts = readSheet(*reader, file, QStringLiteral("Contacts"));
    EXPECT_EQ(contacts.fields, kContactFields);
    const std::vector<QStringList> expected = {
        {"Ana Lind", "ana@example.org", "1,234.50", "26%", "01.03.2024", "2:30 PM", "TRUE", "003",
         "x", "line one\nline two"},
        {"Björn Ök", "bjorn@example.org", "-€42.00", "100%", "31.12.1999", "9:05 AM", "FALSE",
         "1.23456789012346e+15", "y", ""}};
    EXPECT_EQ(texts(contacts), expected);
    // A number shown as General stays a number, for filters.
    EXPECT_EQ(contacts.rows[1][7].typeId(), QMetaType::Double);

    // A trailing "$" after the sheet name still finds the hidden sheet, which has one record.
    EXPECT_EQ(readSheet(*reader, file, QStringLiteral("Hidden one$")).rows.size(), 1u);
    // A sheet with no cells gives no fields and no rows, and no error.
    const TSheetTestSink empty = readSheet(*reader, file, QStringLiteral("Empty"));
    EXPECT_TRUE(empty.fields.isEmpty());
    EXPECT_TRUE(empty.rows.empty());
    // A styled cell far away is no field and no record.
    const TSheetTestSink other = readSheet(*reader, file, QStringLiteral("Grüße 2024"));
    EXPECT_EQ(other.fields, (QStringList{QStringLiteral("Wert"), QStringLiteral("Datum")}));
    // A General number shows as "0.3", and a date-time cell shows as "yyyy-MM-dd hh:mm:ss".
    EXPECT_EQ(texts(other), (std::vector<QStringList>{{"0.3", "2024-02-29 23:59:59"}}));
}

TEST(WorkbookReader, ExcelPartsStringsFormulasAnd1904Dates) {
    auto reader = MakeXlsxReader();
    // The file's single sheet is "Liste", which is also the sheet HundredThousandRowSheet
    // rebuilds.
    const TSheetTestSink sink = readSheet(*reader, workbook("excel.xlsx"), QStringLiteral("Liste"));
    EXPECT_EQ(sink.fields, (QStringList{QStringLiteral("Name"), QStringLiteral("Born"),
                                        QStringLiteral("Total"), QStringLiteral("Check")}));
    // Rich text whole without its phonetic guide, formulas by their cached
    // value (none: empty), errors as their text, cells without references
    // in order, "_x000D_" as a carriage return, 1904 serials.
    const std::vector<QStringList> expected = {{"Rich text", "01/01/1904", "1,234", "#N/A"},
                                               {"carriage\r\nreturn", "3/1/2024", "ab", "TRUE"},
                                               {"inline", "", "", ""}};
    // The third record has one inline-string cell. The three columns after it are still given as
    // empty strings, so every row is as wide as the header.
    EXPECT_EQ(texts(sink), expected);
}

// Unlike xlsx, an ods cell with stored paragraph text is shown by that text; one without it falls
// back to its typed value, as in "1999-12-31" and "09:05:07".
TEST(WorkbookReader, OdfpyWorkbookShowsItsParagraphsOrItsValues) {
    auto reader = MakeOdsReader();
    const QString file = workbook("people.ods");
    EXPECT_EQ(reader->tableNames(file),
              (QStringList{QStringLiteral("Contacts"), QStringLiteral("Empty"),
                           QStringLiteral("Grüße 2024")}));
    // The "$" suffix is accepted by the ods reader as well.
    const TSheetTestSink contacts = readSheet(*reader, file, QStringLiteral("Contacts$"));
    EXPECT_EQ(contacts.fields, kContactFields);
    // Shown text where the cell has it; else the value by its type. The
    // 1,048,000 repeated empty rows and 1000 empty columns are nothing.
    const std::vector<QStringList> expected = {
        {"Ana Lind", "ana@example.org", "1,234.50", "26%", "01.03.2024", "02:30 PM", "TRUE", "3",
         "x", "line one\nline two"},
        {"Björn Ök", "bjorn@example.org", "-42", "100%", "1999-12-31", "09:05:07", "FALSE",
         "1234567890123456", "y", ""},
        {"a  b", "", "", "", "", "", "", "", "", ""}};
    EXPECT_EQ(texts(contacts), expected);
    // "3" is shown from the numeric value, yet the value stays a double, like the xlsx General
    // number.
    EXPECT_EQ(contacts.rows[0][7].typeId(), QMetaType::Double);
    // A date cell without shown text arrives as a QDate, which formats as ISO text.
    EXPECT_EQ(contacts.rows[1][4].typeId(), QMetaType::QDate);
    EXPECT_TRUE(readSheet(*reader, file, QStringLiteral("Empty")).rows.empty());
    // A repeated row is a record per repeat.
    EXPECT_EQ(readSheet(*reader, file, QStringLiteral("Grüße 2024")).rows.size(), 3u);
}

// Workbooks made by Excel and LibreOffice (SheetJS's test files): each
// value as the writer's own program shows it.
struct RealBook {
    // Path under the test data folder, not under its workbooks subfolder.
    const char *file;
    bool ods;
    const char *sheet;
    QStringList fields;
    // Only these leading records are compared; the sheet may hold more.
    std::vector<QStringList> rows; // the first rows, each whole
};

// Google Test prints a parameter with this, so a failure names the workbook file and not the bytes
// of the struct.
void PrintTo(const RealBook &c, std::ostream *os) {
    *os << c.file;
}

class RealWorkbookTest : public testing::TestWithParam<RealBook> {};

TEST_P(RealWorkbookTest, ValuesAsTheirCellsShowThem) {
    const RealBook &c = GetParam();
    auto reader = c.ods ? MakeOdsReader() : MakeXlsxReader();
    const QString file = MaillistTestPaths::testData() + u'/' + QString::fromUtf8(c.file);
    // Checking the sheet list first gives a clear failure when a name is wrong, before readTable
    // would throw.
    ASSERT_TRUE(reader->tableNames(file).contains(QString::fromUtf8(c.sheet)));
    const TSheetTestSink sink = readSheet(*reader, file, QString::fromUtf8(c.sheet));
    EXPECT_EQ(sink.fields, c.fields);
    const std::vector<QStringList> all = texts(sink);
    // ASSERT_GE stops the test when the sheet is shorter than the expected rows, so all[i] below
    // never reads past the end.
    ASSERT_GE(all.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i)
        EXPECT_EQ(all[i], c.rows[i]) << "record " << i;
}

// The first two files hold the same serials under the two date systems. Serial 11 is 1900-01-11 in
// the first and 1904-01-12 in the second, 1,462 days later. LONumbers applies format codes to
// plain numbers: with "YY", 1234.567 counts as serial 1234 and shows "03" (1903), while negative
// numbers are not taken as dates and show as General.
INSTANTIATE_TEST_SUITE_P(
    Files, RealWorkbookTest,
    testing::Values(RealBook{"xlsx/sheetjs/1904/1900.xlsx",
                             false,
                             "Sheet1",
                             {"1", "1900-01-01", "1900-01-01", "1900-01-01"},
                             {{"11", "1900-01-11", "1900-01-11", "1900-01-11"},
                              {"111", "1900-04-20", "1900-04-20", "1900-04-20"},
                              {"1111", "1903-01-15", "1903-01-15", "1903-01-15"},
                              {"11111", "1930-06-02", "1930-06-02", "1930-06-02"}}},
                    // The 1904 date system: the same serials four years and a day later
                    // (the first column is text the writer's formula made).
                    RealBook{"xlsx/sheetjs/1904/1904.xlsx",
                             false,
                             "Sheet1",
                             {"1", "1900-01-01", "1904-01-02", "1904-01-02"},
                             {{"11", "1900-01-11", "1904-01-12", "1904-01-12"},
                              {"111", "1900-04-20", "1904-04-21", "1904-04-21"},
                              {"1111", "1903-01-15", "1907-01-16", "1907-01-16"},
                              {"11111", "1930-06-02", "1934-06-03", "1934-06-03"}}},
                    RealBook{"ods/sheetjs/1904/1904.ods",
                             true,
                             "1904",
                             {"1", "1904-01-02", "1904-01-02", "1904-01-02"},
                             {{"11", "1904-01-12", "1904-01-12", "1904-01-12"},
                              {"111", "1904-04-21", "1904-04-21", "1904-04-21"},
                              {"1111", "1907-01-16", "1907-01-16", "1907-01-16"},
                              {"11111", "1934-06-03", "1934-06-03", "1934-06-03"}}},
                    // Line breaks inside cells, and a formula's cached text.
                    RealBook{"xlsx/sheetjs/crlf/crlf.xlsx",
                             false,
                             "Sheet1",
                             {"Normal", "abc\ndef"},
                             {{"Formula", "abc\r\ndef"}, {"Test", ""}}},
                    RealBook{"ods/sheetjs/crlf/crlf.ods",
                             true,
                             "Sheet1",
                             {"Normal", "abc\nDef"},
                             {{"Formula", "abc\r\ndef"}, {"Test", ""}}},
                    RealBook{"ods/sheetjs/crlf/crlf.fods",
                             true,
                             "Sheet1",
                             {"Normal", "abc\nDef"},
                             {{"Formula", "abc\r\ndef"}, {"Test", ""}}},
                    RealBook{"xlsx/sheetjs/DataTypesFormats.xlsx",
                             false,
                             "Sheet1",
                             {"Date", "7/23/2020"},
                             {{"Date Time", "7/23/2020 9:00:00"},
                              {"Currency", "$123.00"},
                              {"Percentage", "98.76%"},
                              {"Fixed Decimal", "456.00"},
                              {"Thousands Separator", "7,890"}}},
                    // LibreOffice's number format codes on the same numbers.
                    RealBook{"xlsx/sheetjs/LONumbers.xlsx",
                             false,
                             "Sheet1",
                             {"General", "1", "-1.2", "12.3", "-12.34", "123.45", "-123.456",
                              "1234.567", "-1234.5678", "12345.6789"},
                             {{"GENERAL", "1", "-1.2", "12.3", "-12.34", "123.45", "-123.456",
                               "1234.567", "-1234.5678", "12345.6789"},
                              {"YY", "00", "-1.2", "00", "-12.34", "00", "-123.456", "03",
                               "-1234.5678", "33"},
                              {"YYYY", "1900", "-1.2", "1900", "-12.34", "1900", "-123.456", "1903",
                               "-1234.5678", "1933"}}}));

// A flat single-XML OpenDocument file written inline. The header cell's office:annotation
// paragraph must not join the field name, so the field is "Email" alone. The data cell has no
// value-type and is shown by its paragraph.
TEST(WorkbookReader, FlatOpenDocumentFileIsRead) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("flat.fods"));
    ASSERT_TRUE(TestEnv::writeFile(
        path,
        "<?xml version=\"1.0\"?><office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"S\"><table:table-row>"
        "<table:table-cell office:value-type=\"string\"><text:p>Email</text:p>"
        "<office:annotation><text:p>a comment</text:p></office:annotation></table:table-cell>"
        "</table:table-row><table:table-row><table:table-cell><text:p>a@b.org</text:p>"
        "</table:table-cell></table:table-row></table:table></office:spreadsheet></office:body>"
        "</office:document>"));
    auto reader = MakeOdsReader();
    const TSheetTestSink sink = readSheet(*reader, path, QStringLiteral("S"));
    EXPECT_EQ(sink.fields, QStringList{QStringLiteral("Email")});
    EXPECT_EQ(texts(sink), (std::vector<QStringList>{{"a@b.org"}}));
}

// Copies excel.xlsx but swaps sheet1.xml for one header row ("N", "Email") and rows 2 to 100001
// with a number and an inline-string email. That is 100,000 records, and the last holds 100001,
// which tests size and that row order is kept to the end.
TEST(WorkbookReader, HundredThousandRowSheet) {
    QTemporaryDir dir;
    python(dir.path(),
           QStringLiteral(
               "import zipfile\n"
               "src = zipfile.ZipFile(%1)\n"
               "rows = ['<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>N</t></is></c>"
               "<c r=\"B1\" t=\"inlineStr\"><is><t>Email</t></is></c></row>']\n"
               "rows += ['<row r=\"%d\"><c r=\"A%d\"><v>%d</v></c><c r=\"B%d\" t=\"inlineStr\">"
               "<is><t>p%d@example.org</t></is></c></row>' % (i, i, i, i, i) "
               "for i in range(2, 100002)]\n"
               "with zipfile.ZipFile('big.xlsx', 'w', zipfile.ZIP_DEFLATED) as z:\n"
               "    for n in src.namelist():\n"
               "        data = src.read(n)\n"
               "        if n == 'xl/worksheets/sheet1.xml':\n"
               "            data = ('<worksheet xmlns=\"http://schemas.openxmlformats.org/"
               "spreadsheetml/2006/main\"><sheetData>' + ''.join(rows) + "
               "'</sheetData></worksheet>').encode()\n"
               "        z.writestr(n, data)\n")
               .arg(QStringLiteral("'%1'").arg(workbook("excel.xlsx"))));
    // The workbook and relationship parts still come from excel.xlsx, so the sheet is still named
    // "Liste".
    auto reader = MakeXlsxReader();
    const TSheetTestSink sink =
        readSheet(*reader, dir.filePath(QStringLiteral("big.xlsx")), QStringLiteral("Liste"));
    ASSERT_EQ(sink.rows.size(), 100000u);
    EXPECT_EQ(sink.rows.back()[0].toString(), QStringLiteral("100001"));
    EXPECT_EQ(sink.rows.back()[1].toString(), QStringLiteral("p100001@example.org"));
}

// One broken-file case: `name` labels the test, `make` builds the file in the temp folder, and
// `message` is a fragment the error text must contain.
struct BadBook {
    const char *name;
    bool ods;
    std::function<void(const QString &dir)> make; // writes bad.xlsx or bad.ods
    const char *message;
};

void PrintTo(const BadBook &c, std::ostream *os) {
    *os << c.name;
}

class BadWorkbookTest : public testing::TestWithParam<BadBook> {};

// Reads every sheet the reader lists, so an error raised in tableNames or in any readTable call
// counts. Each error must quote the file's native path and the case's fragment; getting through
// all sheets with no error is a failure.
TEST_P(BadWorkbookTest, ClearErrorNamingTheFile) {
    const BadBook &c = GetParam();
    QTemporaryDir dir;
    c.make(dir.path());
    // The file name depends only on the format flag, so each `make` must write exactly that name.
    const QString path = dir.filePath(QString::fromLatin1(c.ods ? "bad.ods" : "bad.xlsx"));
    auto reader = c.ods ? MakeOdsReader() : MakeXlsxReader();
    try {
        for (const QString &sheet : reader->tableNames(path)) {
            TSheetTestSink sink;
            reader->readTable(path, sheet, sink);
        }
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(path)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.message)))
            << e.message().toStdString();
    }
}

// The lambda keeps its own copy of the bytes, so the case table can hold it after this call
// returns.
std::function<void(const QString &)> bytes(const char *file, QByteArray data) {
    return [file, data](const QString &dir) {
        ASSERT_TRUE(TestEnv::writeFile(dir + u'/' + QString::fromLatin1(file), data));
    };
}

// Writes the first `keep` bytes of a test workbook. QByteArray::left returns the whole array when
// `keep` is larger, so 1 << 20 copies any file shorter than 1 MiB whole, in the wrong format.
std::function<void(const QString &)> cut(const char *source, const char *file, int keep) {
    return [=](const QString &dir) {
        ASSERT_TRUE(TestEnv::writeFile(dir + u'/' + QString::fromLatin1(file),
                                       TestEnv::readFile(workbook(source)).left(keep)));
    };
}

// A copy of excel.xlsx with one part replaced.
std::function<void(const QString &)> replaced(const char *part, const char *text) {
    // `text` is put into the script as a Python expression, not a string: a quoted literal
    // replaces the part, or an expression like src.read(n).replace(...) edits it. Every other part
    // is copied unchanged from excel.xlsx.
    return [=](const QString &dir) {
        python(dir,
               QStringLiteral("import zipfile\n"
                              "src = zipfile.ZipFile('%1')\n"
                              "with zipfile.ZipFile('bad.xlsx', 'w') as z:\n"
                              "    for n in src.namelist():\n"
                              "        z.writestr(n, %2 if n == '%3' else src.read(n))\n")
                   .arg(workbook("excel.xlsx"), QString::fromUtf8(text), QString::fromUtf8(part)));
    };
}

// Covers an empty file, a folder in place of the file, plain text, an encrypted package, an older
// binary workbook renamed to .xlsx, truncated zips, a zip of the other format, a broken or missing
// sheet part, a row number past the sheet limit, and ods files that are cut, not OpenDocument, or
// not a spreadsheet.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadWorkbookTest,
    testing::Values(
        BadBook{"empty", false, bytes("bad.xlsx", {}), "empty"},
        BadBook{"folder", false,
                [](const QString &dir) { QDir(dir).mkdir(QStringLiteral("bad.xlsx")); }, "folder"},
        BadBook{"text", false, bytes("bad.xlsx", "Name,Email\n"), "not a zip file"},
        BadBook{"encrypted", false,
                bytes("bad.xlsx",
                      QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(500, '\0') +
                          QByteArray("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e", 31)),
                "encrypted"},
        BadBook{"xls", false,
                [](const QString &dir) {
                    // QFile::copy's result is not checked; a failed copy leaves no file, and the
                    // case then fails on the message fragment.
                    QFile::copy(MaillistTestPaths::testData() +
                                    QStringLiteral("/xls/sheetjs/write.xls"),
                                dir + QStringLiteral("/bad.xlsx"));
                },
                "Excel 97-2003"},
        BadBook{"cut zip", false, cut("people.xlsx", "bad.xlsx", 3000), "damaged"},
        BadBook{"zip of something else", false, cut("people.ods", "bad.xlsx", 1 << 20),
                "no workbook part"},
        BadBook{"damaged sheet", false,
                replaced("xl/worksheets/sheet1.xml", "'<worksheet><sheetData><row><c><v>1'"),
                "damaged"},
        BadBook{"sheet part missing", false,
                replaced("xl/_rels/workbook.xml.rels",
                         "src.read(n).replace(b'worksheets/sheet1.xml', b'worksheets/none.xml')"),
                "missing"},
        BadBook{"huge reference", false,
                replaced("xl/worksheets/sheet1.xml",
                         "'<worksheet><sheetData><row r=\"99999999\"><c><v>1</v></c></row>"
                         "</sheetData></worksheet>'"),
                "more rows"},
        BadBook{"ods cut", true, cut("people.ods", "bad.ods", 900), "damaged"},
        BadBook{"ods of an xlsx", true, cut("people.xlsx", "bad.ods", 1 << 20), "no content"},
        BadBook{"ods text", true, bytes("bad.ods", "hello"), "not an OpenDocument"},
        BadBook{"ods not a spreadsheet", true,
                bytes("bad.ods", "<office:document xmlns:office=\"urn:x\"><office:body>"
                                 "<office:text/></office:body></office:document>"),
                "not a spreadsheet"}));

// Asking for a sheet the workbook lacks must throw, naming the file and the sheet in double
// quotes.
TEST(WorkbookReader, UnknownSheetNamesTheFileAndTheSheet) {
    auto reader = MakeXlsxReader();
    TSheetTestSink sink;
    try {
        reader->readTable(workbook("people.xlsx"), QStringLiteral("Nope"), sink);
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("people.xlsx")));
        EXPECT_TRUE(e.message().contains(QStringLiteral("\"Nope\"")));
    }
}

} // namespace
