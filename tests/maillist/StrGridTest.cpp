/*
 * Tests TStrGrid, which loads divided text into a grid of UTF-8 cells with the header in row 0 and
 * saves it back. Line cases put one record between a header and a sentinel line, so a malformed
 * record shows as loading stopping early. File cases cover line ends, blank lines, Ctrl-Z, byte 0,
 * long lines being cut and quoted line breaks, and warning cases check the cause, the line and how
 * many lines were lost. EncodeLine cases require that each line written reads back unchanged or is
 * refused. Other tests cover code pages, byte-order marks, UTF-16, failed saves and row ids.
 */
#include "GridTestUtil.h"

#include "base/Exceptions.h"
#include "maillist/ListFormat.h"
#include "utils/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace {

// Q stands for the double quote in the case texts, so that they read like
// the format's own examples.
QByteArray q(const char *text) {
    // Every Q becomes a quote, so a case text can never hold a literal Q.
    return QByteArray(text).replace('Q', '"');
}
std::string qs(const char *text) {
    return q(text).toStdString();
}
// A byte string literal that may hold byte 0.
template <size_t N> QByteArray raw(const char (&text)[N]) {
    // N counts the literal's terminating zero, which is dropped; zero bytes inside the text are
    // kept, where building from a plain char pointer would stop at the first one.
    return QByteArray(text, N - 1);
}

// sep is the quote character: a double quote, '\0' for no quoting, or the divider itself.
// Malformed cases list no cells.
struct LineCase {
    const char *name;
    char div;
    char sep;
    const char *header;
    const char *line;
    bool malformed;
    std::vector<const char *> cells; // with Q for the double quote
};

void PrintTo(const LineCase &c, std::ostream *os) {
    *os << c.line;
}

class RecordLineTest : public ::testing::TestWithParam<LineCase> {};

// The line stands between a header and a sentinel record, so that a
// malformed line shows as "loading stopped before it".
TEST_P(RecordLineTest, ReadsFieldsOrStopsBeforeAMalformedLine) {
    const LineCase &c = GetParam();
    // The file is the header, the line and "z", each ended by CR LF.
    const QByteArray file = q(c.header) + "\r\n" + q(c.line) + "\r\nz\r\n";
    const Rows rows = loadRows(file, c.div, c.sep);
    // Only the header row survives, so the sentinel after the malformed line is lost too.
    if (c.malformed) {
        ASSERT_EQ(rows.size(), 1u) << "the load must stop before the malformed line";
        return;
    }
    // The record takes the header's width: missing fields come back empty and extra ones are
    // dropped.
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> expected;
    for (const char *cell : c.cells)
        expected.push_back(qs(cell));
    EXPECT_EQ(rows[1], expected);
    EXPECT_EQ(rows[2][0], "z");
}

// Inside quotes a doubled quote reads as one, and a quote followed by anything other than the
// divider or the line end stays as text, so QaQbQ gives aQb. A quote opens a field only at its
// start, as quoteInsideText shows. In unclosedQuote nothing in the rest of the file closes the
// quote, so the line is malformed.
INSTANTIATE_TEST_SUITE_P(
    QuoteIsDoubleQuote, RecordLineTest,
    ::testing::Values(
        LineCase{"plain", ',', '"', "A,B,C", "a,b,c", false, {"a", "b", "c"}},
        LineCase{"dividerInQuotes", ',', '"', "A,B,C", "Qx,yQ,b,c", false, {"x,y", "b", "c"}},
        LineCase{"doubledQuote", ',', '"', "A,B,C", "QaQQbQ,x,y", false, {"aQb", "x", "y"}},
        LineCase{"doubledQuoteAtEnd", ',', '"', "A,B,C", "QabQQQ,x,y", false, {"abQ", "x", "y"}},
        LineCase{"loneQuoteStays", ',', '"', "A,B,C", "QaQbQ,x,y", false, {"aQb", "x", "y"}},
        LineCase{"emptyQuoted", ',', '"', "A,B,C", "QQ,x,y", false, {"", "x", "y"}},
        LineCase{"quotedAtLineEnd", ',', '"', "A,B,C", "a,QbQ", false, {"a", "b", ""}},
        LineCase{"unclosedQuote", ',', '"', "A,B,C", "a,Qb", true, {}},
        LineCase{"missingFields", ',', '"', "A,B,C", "a,b", false, {"a", "b", ""}},
        LineCase{"extraFields", ',', '"', "A,B,C", "a,b,c,d", false, {"a", "b", "c"}},
        LineCase{"quoteInsideText",
                 ',',
                 '"',
                 "A,B,C",
                 "He said QhiQ,b,c",
                 false,
                 {"He said QhiQ", "b", "c"}},
        LineCase{"tabDivider", '\t', '"', "A\tB\tC", "Qa\tbQ\tc", false, {"a\tb", "c", ""}},
        LineCase{"quotingOff", ',', '\0', "A,B,C", "QaQ,Qb,c", false, {"QaQ", "Qb", "c"}}),
    [](const auto &info) { return std::string(info.param.name); });

// With the divider as quote character, the expected cells show that a divider at a field's start
// opens a quoted field, which a divider pair closes. In a,,c,,e the second comma opens a field
// holding c, closed by the next two commas; the cells are a, c and e, plus two empty ones that
// fill the five columns. a,,c never finds the pair and is malformed.
INSTANTIATE_TEST_SUITE_P(
    QuoteIsDivider, RecordLineTest,
    ::testing::Values(
        LineCase{"plain", ',', ',', "A,B,C", "a,b,c", false, {"a", "b", "c"}},
        LineCase{"quotesAreText", ',', ',', "A,B,C", "QaQ,QbQ,QcQ", false, {"QaQ", "QbQ", "QcQ"}},
        LineCase{
            "emptyFieldsVanish", ',', ',', "A,B,C,D,E", "a,,c,,e", false, {"a", "c", "e", "", ""}},
        LineCase{"noClosingDivider", ',', ',', "A,B,C", "a,,c", true, {}},
        LineCase{"trailingDivider", ',', ',', "A,B,C", "a,b,", false, {"a", "b", ""}}),
    [](const auto &info) { return std::string(info.param.name); });

// rows is the whole expected grid, header first; an empty vector means no rows at all.
struct FileCase {
    const char *name;
    QByteArray bytes;
    Rows rows; // header first
};

void PrintTo(const FileCase &c, std::ostream *os) {
    *os << c.name;
}

class FileStructureTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(FileStructureTest, ReadsHeaderAndRecords) {
    // loadRows defaults to the comma, the double quote and WinText.
    EXPECT_EQ(loadRows(GetParam().bytes), GetParam().rows);
}

// Longer than 4096 bytes, the length longLineCut expects a line to be cut to.
const std::string kLong(5000, 'x');

// An empty line ends the table, yet an empty file still gives one row with one empty cell. Ctrl-Z
// ends the whole file, even in the middle of a line. Byte 0 ends only the text of its line, and a
// line holding nothing but byte 0 counts as empty. A malformed header leaves no rows, and a
// header's trailing divider adds an empty third column that the data can fill.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileStructureTest,
    ::testing::Values(
        FileCase{"blankLineEndsTable", "A,B\r\n1,2\r\n\r\n3,4\r\n", {{"A", "B"}, {"1", "2"}}},
        FileCase{"noFinalLineEnd", "A,B\r\n1,2", {{"A", "B"}, {"1", "2"}}},
        FileCase{"lineFeedsAlone", "A,B\n1,2\n3,4\n", {{"A", "B"}, {"1", "2"}, {"3", "4"}}},
        FileCase{"carriageReturnsAlone", "A,B\r1,2\r", {{"A", "B"}, {"1", "2"}}},
        FileCase{"mixedLineEnds",
                 "A,B\r\n1,2\n3,4\r5,6",
                 {{"A", "B"}, {"1", "2"}, {"3", "4"}, {"5", "6"}}},
        FileCase{"emptyFile", "", {{""}}},
        FileCase{"trailingDividerInHeader", "A,B,\r\n1,2,3\r\n", {{"A", "B", ""}, {"1", "2", "3"}}},
        FileCase{"ctrlZEndsFile",
                 "A,B\r\n1,2\r\n\x1a"
                 "3,4\r\n",
                 {{"A", "B"}, {"1", "2"}}},
        FileCase{"ctrlZInsideLine",
                 "A,B\r\n1,2\x1a"
                 "9\r\n3,4\r\n",
                 {{"A", "B"}, {"1", "2"}}},
        FileCase{"byteZeroEndsLineText",
                 raw("A,B\r\n1,2\0"
                     "9,9\r\n3,4\r\n"),
                 {{"A", "B"}, {"1", "2"}, {"3", "4"}}},
        FileCase{"lineOfOnlyByteZeroIsEmpty", raw("A,B\r\n\0\r\n3,4\r\n"), {{"A", "B"}}},
        FileCase{"malformedHeader", "\"A,B\r\n1,2\r\n", {}},
        FileCase{"byteOrderMark",
                 "\xEF\xBB\xBF"
                 "EMAILID,NAME\r\nx1,Ann\r\n",
                 {{"EMAILID", "NAME"}, {"x1", "Ann"}}},
        FileCase{"longLineCut",
                 QByteArray("A\r\n") + QByteArray::fromStdString(kLong) + "\r\nb\r\n",
                 {{"A"}, {std::string(4096, 'x')}, {"b"}}},
        // RFC 4180 2.6: a quoted field runs over line ends, which it keeps
        // as they are in the file; an empty line inside it ends nothing.
        FileCase{"quotedLineBreaks",
                 "A,B\r\n\"x\r\ny\",1\r\n2,\"p\nq\r\rr\"\r\n\"\r\n\r\nz\"\r\n3,4\r\n",
                 {{"A", "B"}, {"x\r\ny", "1"}, {"2", "p\nq\r\rr"}, {"\r\n\r\nz", ""}, {"3", "4"}}},
        FileCase{"quotedLineBreakInHeader", "\"A\nB\",C\n1,2\n", {{"A\nB", "C"}, {"1", "2"}}},
        // A quote in a field past the header's width is not read, so it
        // opens nothing.
        FileCase{"quoteInIgnoredField", "A\r\n1,\"x\r\n2\r\n", {{"A"}, {"1"}, {"2"}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Only the WinText flag differs between the two loads: false converts from code page 850, true
// passes the bytes through.
TEST(StrGridTest, OemTextIsConvertedToUtf8) {
    // IBM850 0x81 is u with diaeresis.
    const Rows rows = loadRows("N\r\nM\x81ller\r\n", ',', '"', false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], "M\xC3\xBCller");
    // Taken as it is with WinText.
    EXPECT_EQ(loadRows("N\r\nM\x81ller\r\n")[1][0], "M\x81ller");
}

// Converts all 128 upper bytes to UTF-8, compares the result with Python's codec run as a child
// process, and converts it back, so every byte must map to a character that returns to the same
// byte.
TEST(StrGridTest, OemConversionCoversTheCodePage) {
    QByteArray all;
    for (int b = 0x80; b <= 0xFF; ++b)
        all.append(char(b));
    const QByteArray utf8 = OemToUtf8(all.constData(), size_t(all.size()));
    // Checked against Python's cp850 codec.
    const TestEnv::ProcessResult py =
        TestEnv::run(TestEnv::pythonPath(),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys; sys.stdout.buffer.write(bytes(range(128,256))"
                                     ".decode('cp850').encode('utf-8'))")});
    ASSERT_EQ(py.exitCode, 0) << py.err.constData();
    EXPECT_EQ(utf8, py.out);
    EXPECT_EQ(Utf8ToOem(utf8), all);
    EXPECT_EQ(Utf8ToOem("\xE2\x82\xAC"), "?"); // the euro sign has no place in 850
}

// Each test gets its own temporary directory, which is removed with the fixture; path() names a
// file inside it.
class StrGridFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }
};

// The header passed to SaveToFile goes before every grid row, row 0 included, so the loaded header
// A,B is written as an ordinary line. Lines end in CR LF although the input used LF alone.
TEST_F(StrGridFileTest, SaveWritesHeaderAndRowsWithCrLf) {
    TStrGrid grid;
    grid.DivChar = ',';
    grid.LoadFromBytes("A,B\n\"x,y\",2\n");
    const std::vector<QByteArray> header = {"H1", "H2"};
    grid.SaveToFile(path("out.csv"), &header);
    // A value holding the divider is quoted, so that it reads back whole.
    EXPECT_EQ(TestEnv::readFile(path("out.csv")), QByteArray("H1,H2\r\nA,B\r\n\"x,y\",2\r\n"));
}

// rows counts grid rows with the header; warnings must match in order, field by field.
struct WarningCase {
    const char *name;
    QByteArray bytes;
    char sep;
    size_t rows; // the header included
    std::vector<LoadWarning> warnings;
};

void PrintTo(const WarningCase &c, std::ostream *os) {
    *os << c.name;
}

class LoadWarningTest : public ::testing::TestWithParam<WarningCase> {};

// The rows the format reads stay; the warnings say where and why the rest
// was not read, counting the lines up to the last one that holds text.
TEST_P(LoadWarningTest, KeepsRowsAndSaysWhy) {
    const WarningCase &c = GetParam();
    TStrGrid grid;
    grid.DivChar = ',';
    grid.SepChar = c.sep;
    grid.LoadFromBytes(c.bytes);
    EXPECT_EQ(size_t(grid.RowCount()), c.rows);
    ASSERT_EQ(grid.LoadWarnings().size(), c.warnings.size());
    for (size_t i = 0; i < c.warnings.size(); ++i) {
        const LoadWarning &got = grid.LoadWarnings()[i];
        const LoadWarning &want = c.warnings[i];
        EXPECT_EQ(got.cause, want.cause) << i;
        EXPECT_EQ(got.line, want.line) << i;
        EXPECT_EQ(got.linesNotRead, want.linesNotRead) << i;
        EXPECT_EQ(got.count, want.count) << i;
    }
}

using C = LoadWarning::Cause;
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadWarningTest,
    ::testing::Values(
        WarningCase{"wholeFile", "A,B\r\n\"1\n2\",3\r\n\r\n\r\n", '"', 2, {}},
        WarningCase{"openQuoteAtEnd",
                    "A,B\r\n1,2\r\n3,\"x\r\n4,5\r\n\r\n6,7\r\n\r\n",
                    '"',
                    2,
                    {{C::OpenQuote, 3, 4, 1, {}}}},
        WarningCase{"openQuoteInHeader", "A,\"B\r\n1,2", '"', 0, {{C::OpenQuote, 1, 2, 1, {}}}},
        WarningCase{"emptyLineWithMoreAfterIt",
                    "A\r\n1\r\n\r\n2\n\n3\r\n\r\n",
                    '"',
                    2,
                    {{C::EmptyLine, 3, 3, 1, {}}}},
        WarningCase{"malformedWhereFieldsCannotRunOver",
                    "A,B,C\r\na,b,c\r\na,,c\r\nz\r\n",
                    ',',
                    2,
                    {{C::Malformed, 3, 2, 1, {}}}},
        WarningCase{"linesCut",
                    QByteArray("A\r\n") + QByteArray(4097, 'x') + "\r\n1\r\n" +
                        QByteArray(5000, 'y') + "\r\n",
                    '"',
                    4,
                    {{C::LineCut, 2, 0, 2, {}}}},
        WarningCase{"cutThenEnded",
                    QByteArray("A\r\n") + QByteArray(4097, 'x') + "\r\n\r\n2\r\n",
                    '"',
                    2,
                    {{C::EmptyLine, 3, 1, 1, {}}, {C::LineCut, 2, 0, 1, {}}}}),
    [](const auto &info) { return std::string(info.param.name); });

// Each load replaces the previous warnings, so the third load, which reads the whole file, leaves
// none. The message says "1 line" or "2 lines" by number.
TEST(StrGridTest, WarningMessagesNameLineCauseAndLinesLost) {
    TStrGrid grid;
    grid.DivChar = ',';
    grid.LoadFromBytes("A\r\n1\r\n\r\n2\r\n");
    ASSERT_EQ(grid.LoadWarnings().size(), 1u);
    EXPECT_EQ(grid.LoadWarnings()[0].message(),
              QStringLiteral("line 3: an empty line ends the list; 1 line was not read after it"));
    grid.LoadFromBytes("A\r\n\"1\r\n2\r\n");
    ASSERT_EQ(grid.LoadWarnings().size(), 1u);
    EXPECT_EQ(grid.LoadWarnings()[0].message(),
              QStringLiteral("line 2: a quoted value is still open at the end of the file; the "
                             "list ends before it, 2 lines were not read"));
    grid.LoadFromBytes("A\r\n1\r\n");
    EXPECT_TRUE(grid.LoadWarnings().empty());
}

// A null line means EncodeLine must return no value.
struct EncodeCase {
    const char *name;
    char div;
    char sep;
    std::vector<QByteArray> values;
    const char *line; // nullptr: the format cannot hold the values
};

void PrintTo(const EncodeCase &c, std::ostream *os) {
    *os << c.name;
}

class EncodeLineTest : public ::testing::TestWithParam<EncodeCase> {};

// Every line written reads back as the values it was made from.
TEST_P(EncodeLineTest, WritesWhatReadsBack) {
    // With the divider as quote character a value is written as divider, value, then two dividers,
    // so a,,,,c holds an empty middle value; a value that itself holds a doubled divider is
    // refused.
    const EncodeCase &c = GetParam();
    TStrGrid grid;
    grid.DivChar = c.div;
    grid.SepChar = c.sep;
    const std::optional<QByteArray> line = grid.EncodeLine(c.values, false);
    if (!c.line) {
        EXPECT_FALSE(line.has_value()) << line.value_or("").constData();
        return;
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, QByteArray(c.line));
    // Builds a header F0, F1 and so on as wide as the values, so the record is neither cut nor
    // padded; the end line after it shows whether a value swallowed a line end.
    QByteArray header;
    for (size_t i = 0; i < c.values.size(); ++i)
        header += (i ? QByteArray(1, c.div) : QByteArray()) + "F" + QByteArray::number(int(i));
    const Rows rows = loadRows(header + "\r\n" + *line + "\r\nend\r\n", c.div, c.sep);
    ASSERT_EQ(rows.size(), 3u);
    std::vector<std::string> expected;
    for (const QByteArray &v : c.values)
        expected.push_back(v.toStdString());
    EXPECT_EQ(rows[1], expected);
}

using B = std::vector<QByteArray>;
// A value is quoted when it holds the divider or a line break. Quotes inside it stay single, which
// reads back because a quote closes only before a divider or the line end; a quote right before a
// divider therefore cannot be written. A lone empty value becomes "" because an empty line would
// end the table. With quoting off, that value, the divider and line breaks cannot be written, and
// Ctrl-Z or any line over 4096 bytes, even one inside a value, is always refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeLineTest,
    ::testing::Values(
        EncodeCase{"plain", ',', '"', B{"a", "", "c"}, "a,,c"},
        EncodeCase{"divider", ',', '"', B{"Smith, John", "x"}, "\"Smith, John\",x"},
        EncodeCase{"leadingQuote", ',', '"', B{"\"hi\" there", "x"}, "\"\"hi\" there\",x"},
        EncodeCase{"quoteBeforeDivider", ',', '"', B{"a\",b", "x"}, nullptr},
        EncodeCase{"lineBreak", ',', '"', B{"a\nb", "x"}, "\"a\nb\",x"},
        EncodeCase{"lineBreaksLast", ',', '"', B{"x", "a\r\n\r\nb\r"}, "x,\"a\r\n\r\nb\r\""},
        EncodeCase{"lineBreakNoQuoting", ',', '\0', B{"a\nb", "x"}, nullptr},
        EncodeCase{"lineBreakQuoteIsDivider", ',', ',', B{"a\nb", "x"}, nullptr},
        EncodeCase{"longLineInsideValue", ',', '"', B{"a\n" + QByteArray(4097, 'x')}, nullptr},
        EncodeCase{"ctrlZ", ',', '"', B{"a\x1a", "x"}, nullptr},
        EncodeCase{"onlyEmptyValue", ',', '"', B{""}, "\"\""},
        EncodeCase{"onlyEmptyValueNoQuoting", ',', '\0', B{""}, nullptr},
        EncodeCase{"dividerNoQuoting", ',', '\0', B{"a,b", "x"}, nullptr},
        EncodeCase{"tooLong", ',', '"', B{QByteArray(4097, 'x')}, nullptr},
        // The main window's setting: the divider is the quote character too.
        EncodeCase{"emptyMiddleField", ',', ',', B{"a", "", "c"}, "a,,,,c"},
        EncodeCase{"emptyLastField", ',', ',', B{"a", "b", ""}, "a,b,"},
        EncodeCase{"dividerInValue", ',', ',', B{"Smith, John", "x"}, ",Smith, John,,x"},
        EncodeCase{"doubleDivider", ',', ',', B{"a,,b", "x"}, nullptr}),
    [](const auto &info) { return std::string(info.param.name); });

// The save throws EFileError naming grid row 1 as record 2, and the file on disk keeps its old
// bytes.
TEST_F(StrGridFileTest, RecordTheFormatCannotHoldIsRefusedAndOldFileKept) {
    TestEnv::writeFile(path("l.csv"), "A,B\r\n1,2\r\n");
    TStrGrid grid;
    grid.DivChar = ',';
    grid.LoadFromFile(path("l.csv"));
    grid.PutCell(0, 1, "ctrl\x1az");
    try {
        grid.SaveToFile(path("l.csv"));
        FAIL() << "no error";
    } catch (const EFileError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("record 2"))) << e.what();
    }
    EXPECT_EQ(TestEnv::readFile(path("l.csv")), QByteArray("A,B\r\n1,2\r\n"));
}

// Both values need quoting: one holds a line break and quotes, the other starts with empty lines
// and ends with a bare CR. Reading the saved file back must give the same grid and no warnings.
TEST_F(StrGridFileTest, LineBreaksInValuesRoundTrip) {
    TStrGrid grid;
    grid.DivChar = ',';
    grid.WinText = false; // the OEM path converts each line of a record too
    grid.LoadFromBytes("A,B\r\n1,2\r\n3,4\r\n");
    grid.PutCell(1, 1, "two\nlines \"quoted\"");
    grid.PutCell(0, 2, "\r\n\r\nM\xC3\xBCller\r");
    grid.SaveToFile(path("l.csv"));
    TStrGrid back;
    back.DivChar = ',';
    back.WinText = false;
    back.LoadFromFile(path("l.csv"));
    EXPECT_TRUE(back.LoadWarnings().empty());
    EXPECT_EQ(gridRows(back), gridRows(grid));
}

// CodePage1252 makes the load convert each byte to UTF-8 and the save convert it back.
TEST_F(StrGridFileTest, Windows1252IsReadAsUtf8AndWrittenBack) {
    // All 256 bytes but the line ends, the divider, the quote, Ctrl-Z and 0.
    QByteArray bytes;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n' && b != ',' && b != '"' && b != 26)
            bytes.append(char(b));
    TestEnv::writeFile(path("l.csv"), "N,M\r\n" + bytes + ",x\r\n");
    TStrGrid grid;
    grid.DivChar = ',';
    grid.CodePage1252 = true;
    grid.LoadFromFile(path("l.csv"));
    // Checked against Python's cp1252 codec, whose five undefined bytes
    // are the C1 controls of the same number here (as on Windows).
    const TestEnv::ProcessResult py = TestEnv::run(
        TestEnv::pythonPath(),
        {QStringLiteral("-c"),
         QStringLiteral("import sys\n"
                        "u = {0x81, 0x8D, 0x8F, 0x90, 0x9D}\n"
                        "t = ''.join(chr(c) if c in u else bytes([c]).decode('cp1252')\n"
                        "            for c in sys.stdin.buffer.read())\n"
                        "sys.stdout.buffer.write(t.encode('utf-8'))\n")},
        bytes);
    ASSERT_EQ(py.exitCode, 0) << py.err.constData();
    const QByteArray expected = py.out;
    EXPECT_EQ(grid.GetCell(0, 1), expected);
    grid.PutCell(1, 1, "\xE2\x82\xAC"); // the euro sign, byte 0x80
    grid.SaveToFile(path("l.csv"));
    // The untouched first field is written as its original bytes, and the euro cell as one byte.
    EXPECT_EQ(TestEnv::readFile(path("l.csv")), "N,M\r\n" + bytes + ",\x80\r\n");
}

// A file that cannot be opened throws nothing; the load records a single Unreadable warning
// instead.
TEST_F(StrGridFileTest, UnreadableFileIsAWarning) {
    TStrGrid grid;
    grid.LoadFromFile(path("missing.csv"));
    ASSERT_EQ(grid.LoadWarnings().size(), 1u);
    EXPECT_EQ(grid.LoadWarnings()[0].cause, LoadWarning::Cause::Unreadable);
    EXPECT_TRUE(grid.LoadWarnings()[0].message().startsWith(QStringLiteral("the file cannot")));
}

// A mark read from the file sets HasBom and is written back at the start. An OEM file loaded with
// WinText false and saved unchanged comes out identical, so the save converts the UTF-8 cells back
// to code page 850.
TEST_F(StrGridFileTest, ByteOrderMarkAndOemCodePageAreWrittenBack) {
    const QByteArray bom = "\xEF\xBB\xBF"
                           "N,M\r\n\xC3\xA9,b\r\n";
    TestEnv::writeFile(path("bom.csv"), bom);
    TStrGrid grid;
    grid.DivChar = ',';
    grid.LoadFromFile(path("bom.csv"));
    EXPECT_TRUE(grid.HasBom);
    grid.SaveToFile(path("bom.csv"));
    EXPECT_EQ(TestEnv::readFile(path("bom.csv")), bom);

    const QByteArray oem = "N\r\nM\x81ller\r\n";
    TestEnv::writeFile(path("oem.txt"), oem);
    TStrGrid dos;
    dos.WinText = false;
    dos.LoadFromFile(path("oem.txt"));
    dos.SaveToFile(path("oem.txt"));
    EXPECT_EQ(TestEnv::readFile(path("oem.txt")), oem);
}

// A missing file leaves no rows or columns, unlike empty bytes, which give one row holding one
// empty cell. After the failed save the directory at the target is still there.
TEST_F(StrGridFileTest, MissingFileGivesEmptyGridAndFailedSaveKeepsOldFile) {
    TStrGrid grid;
    grid.LoadFromFile(path("none.csv"));
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.ColCount(), 0);

    grid.LoadFromBytes("A\r\n1\r\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("list.csv")));
    // The target is a directory: the rename fails and the error says so.
    EXPECT_THROW(grid.SaveToFile(path("list.csv")), EFileError);
    EXPECT_TRUE(QFileInfo(path("list.csv")).isDir());
    EXPECT_THROW(grid.SaveToFile(path("no/such/dir/list.csv")), EFileError);
}

// Ids belong to rows and move with them. Inserting at 1 with id 7 pushes id 2 to row 2, and
// inserting at RowCount appends a row with id 8. After row 0 is deleted, id 7 is found at row 0.
// FindRowById gives -1 for an unknown id, new rows have the grid's width with empty cells, and
// Clear leaves neither rows nor columns.
TEST(StrGridTest, RowOperationsKeepCellsAndIds) {
    TStrGrid grid;
    grid.DivChar = ',';
    grid.LoadFromBytes("a,b\r\nc,d\r\n");
    grid.SetRowId(0, 1);
    grid.SetRowId(1, 2);
    grid.InsertRow(1, 7);
    grid.PutCell(0, 1, "new");
    grid.InsertRow(grid.RowCount(), 8);
    EXPECT_EQ(gridRows(grid), (Rows{{"a", "b"}, {"new", ""}, {"c", "d"}, {"", ""}}));
    EXPECT_EQ(grid.FindRowById(2), 2);
    EXPECT_EQ(grid.FindRowById(8), 3);
    EXPECT_EQ(grid.FindRowById(99), -1);
    grid.DeleteRow(0);
    EXPECT_EQ(grid.FindRowById(7), 0);
    // A longer text than the cell held, then a shorter one in its place.
    grid.PutCell(1, 1, "much longer text");
    grid.PutCell(0, 1, "x");
    EXPECT_EQ(gridRows(grid), (Rows{{"new", ""}, {"x", "much longer text"}, {"", ""}}));
    grid.Clear();
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.ColCount(), 0);
}

} // namespace

// A UTF-16 list with its byte-order mark (as spreadsheets save "Unicode
// text"), either byte order: its divider is found, its text read as UTF-8,
// and an edit is saved back in UTF-16 in the same order.
TEST_F(StrGridFileTest, Utf16ListIsReadAndWrittenBackInUtf16) {
    const QString text = QStringLiteral("EMAILID\tNAME\r\na@x.org\t\u00C4nn \u4E2D\r\n");
    for (const bool little : {true, false}) {
        QStringEncoder encoder(little ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        const QByteArray bytes =
            QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder(text));
        ASSERT_TRUE(TestEnv::writeFile(path("u.txt"), bytes));
        const ListFormat format = DetectListFormatOfFile(path("u.txt"));
        EXPECT_EQ(format.divider, '\t');
        EXPECT_EQ(format.encoding, ListEncoding::Utf8);

        TStrGrid grid;
        grid.DivChar = format.divider;
        grid.LoadFromFile(path("u.txt"));
        ASSERT_EQ(grid.RowCount(), 2);
        EXPECT_EQ(grid.GetCell(0, 0), QByteArray("EMAILID"));
        EXPECT_EQ(grid.GetCell(1, 1), QString(QStringLiteral("\u00C4nn \u4E2D")).toUtf8());
        // Saving before any edit must reproduce the file byte for byte, mark and byte order
        // included.
        grid.SaveToFile(path("u.txt"));
        EXPECT_EQ(TestEnv::readFile(path("u.txt")), bytes) << little;
        grid.PutCell(1, 1, "Bo");
        grid.SaveToFile(path("u.txt"));
        EXPECT_EQ(TestEnv::readFile(path("u.txt")),
                  QByteArray(little ? "\xFF\xFE" : "\xFE\xFF") +
                      QByteArray(encoder(QStringLiteral("EMAILID\tNAME\r\na@x.org\tBo\r\n"))));
    }
}
