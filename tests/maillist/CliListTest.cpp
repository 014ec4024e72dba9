/*
 * Runs the maillist command-line tool's list subcommand as a child process and checks the JSON it
 * prints against Python's csv module reading the same file. The JSON is an object of "fields" (the
 * header record) and "rows". Parameterized cases cover the csv-spectrum sample files. The other
 * tests write their own lists into a temporary directory and check a round trip through
 * TTextTable, the warnings printed when a list ends early, the divider, quote, encoding and filter
 * options, and the error messages and exit status for bad input.
 */
#include "MaillistTestPaths.h"

#include "maillist/TextTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Path of a file from the csv-spectrum samples in the test data directory.
QString spectrum(const QString &name) {
    return MaillistTestPaths::testData() + QStringLiteral("/csv/csv-spectrum/csvs/") + name;
}

// Fails the test, showing the tool's stderr, when the exit status differs from expectedExit, but
// still parses stdout. Output that is not JSON gives a null document, which then fails any
// comparison.
QJsonDocument listJson(const QStringList &args, int expectedExit = 0) {
    const TestEnv::ProcessResult r =
        TestEnv::run(MaillistTestPaths::cli(), QStringList{QStringLiteral("list")} + args);
    EXPECT_EQ(r.exitCode, expectedExit) << r.err.constData();
    return QJsonDocument::fromJson(r.out);
}

// The same file read by Python's csv module, in the list subcommand's shape.
QJsonDocument pythonJson(const QString &file) {
    // The first record becomes "fields" and the rest "rows", the same shape as the tool's output,
    // so the two documents can be compared whole.
    const QString script =
        QStringLiteral("import csv, json, sys\n"
                       "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))\n"
                       "print(json.dumps({'fields': rows[0], 'rows': rows[1:]}))\n");
    const TestEnv::ProcessResult r =
        TestEnv::run(TestEnv::pythonPath(), {QStringLiteral("-c"), script, file});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    return QJsonDocument::fromJson(r.out);
}

class CliListSpectrumTest : public ::testing::TestWithParam<const char *> {};

// The RFC 4180 files of csv-spectrum, records over several lines (CR LF
// and LF) among them.
TEST_P(CliListSpectrumTest, MatchesPythonCsv) {
    const QString file = spectrum(QString::fromUtf8(GetParam()));
    const QJsonDocument ours = listJson({file});
    ASSERT_TRUE(ours.isObject());
    EXPECT_EQ(ours, pythonJson(file)) << ours.toJson().constData();
}

INSTANTIATE_TEST_SUITE_P(Files, CliListSpectrumTest,
                         ::testing::Values("simple.csv", "simple_crlf.csv", "comma_in_quotes.csv",
                                           "empty.csv", "empty_crlf.csv", "escaped_quotes.csv",
                                           "utf8.csv", "location_coordinates.csv", "newlines.csv",
                                           "newlines_crlf.csv", "quotes_and_newlines.csv"));

// A spreadsheet-style export: CR LF records, an LF inside a quoted cell in
// the third record, an empty line inside a quoted cell, a quoted cell that
// ends a line. Read as Python's csv reads it, and written back by the
// table after an edit, read the same again.
TEST(CliListTest, QuotedLineBreaksMatchPythonAndRoundTrip) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("export.csv"));
    TestEnv::writeFile(file, "EMAILID,NAME,NOTE\r\n"
                             "a@x.org,Ann,\"plain\"\r\n"
                             "b@x.org,\"Bob, Jr.\",\r\n"
                             "c@x.org,Cy,\"first line\nsecond line\"\r\n"
                             "d@x.org,Di,\"para\r\n\r\nafter \"\"blank\"\"\"\r\n"
                             "e@x.org,Ed,\"\"\r\n");
    const QJsonDocument ours = listJson({file});
    ASSERT_EQ(ours.object().value(QStringLiteral("rows")).toArray().size(), 5);
    EXPECT_EQ(ours, pythonJson(file)) << ours.toJson().constData();

    {
        TTextTable table;
        table.SetDivChar(',');
        table.SetFileName(file);
        table.Open();
        table.MoveBy(1);
        table.Edit();
        table.FieldByName(QStringLiteral("NOTE"))->SetAsString(QStringLiteral("now\r\ntwo lines"));
        table.Post();
        table.Close();
    }
    const QJsonDocument back = listJson({file});
    // Row 1 is the record just edited; the CR LF inside the value must survive both the write and
    // the read back.
    EXPECT_EQ(back.object().value(QStringLiteral("rows")).toArray()[1].toArray()[2].toString(),
              QStringLiteral("now\r\ntwo lines"));
    EXPECT_EQ(back, pythonJson(file)) << back.toJson().constData();
}

// The rows read are printed; each reason the list ended early is one
// warning on stderr, and the status is 0.
TEST(CliListTest, ListEndedEarlyWarnsOnStderr) {
    QTemporaryDir dir;
    const struct {
        QByteArray bytes;
        int rows;
        const char *stderrText;
    } cases[] = {
        {"EMAILID\r\na\r\n\"b\r\nc\r\n", 1,
         "Warning: line 3: a quoted value is still open at the end of the file; the list ends "
         "before it, 2 lines were not read\n"},
        {"EMAILID\r\na\r\n\r\nb\r\nc\r\n", 1,
         "Warning: line 3: an empty line ends the list; 2 lines were not read after it\n"},
        {"EMAILID\r\n" + QByteArray(4100, 'a') + "\r\n\r\nb\r\n", 1,
         "Warning: line 3: an empty line ends the list; 1 line was not read after it\n"
         "Warning: line 2: longer than 4096 characters, the rest of the line was not read (1 "
         "line cut in all)\n"},
        {"EMAILID\r\na\r\nb\r\n\r\n", 2, ""},
    };
    // The same file name is reused, each case overwriting the one before.
    for (const auto &c : cases) {
        const QString file = dir.filePath(QStringLiteral("l.csv"));
        TestEnv::writeFile(file, c.bytes);
        const TestEnv::ProcessResult r =
            TestEnv::run(MaillistTestPaths::cli(), {QStringLiteral("list"), file});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err.toStdString(), c.stderrText);
        EXPECT_EQ(
            QJsonDocument::fromJson(r.out).object().value(QStringLiteral("rows")).toArray().size(),
            c.rows);
    }
}

TEST(CliListTest, DoubledQuoteBeforeDividerEndsTheField) {
    // "" followed by the divider closes the quoted field here, where RFC 4180
    // readers go on: the value stops at the first "",.
    const QJsonDocument ours = listJson({spectrum(QStringLiteral("json.csv"))});
    // toJson writes object keys in sorted order, so "fields" comes before "rows" in the compact
    // text compared here.
    EXPECT_EQ(ours.toJson(QJsonDocument::Compact),
              QByteArray(R"({"fields":["key","val"],"rows":[["1","{\"type\": \"Point"]]})"));
}

TEST(CliListTest, OptionsAndFilter) {
    QTemporaryDir dir;
    const QString tab = dir.filePath(QStringLiteral("tab.txt"));
    // Tab-divided with ' as the quote: the first value of row 1 is quoted and holds a tab. Row 2
    // holds the byte 0x81, which --oem decodes to the letter in the expected JSON.
    TestEnv::writeFile(tab, "EMAILID\tNAME\r\n'a\tb'\tx\r\nc\tM\x81ller\r\n");
    EXPECT_EQ(listJson({tab, QStringLiteral("--div"), QStringLiteral("tab"),
                        QStringLiteral("--quote"), QStringLiteral("'"), QStringLiteral("--oem")})
                  .toJson(QJsonDocument::Compact),
              QByteArray(R"({"fields":["EMAILID","NAME"],"rows":[["a\tb","x"],["c","Müller"]]})"));
    // Without --oem the byte is not UTF-8 and shows as the Latin-1 letter.
    const QJsonDocument filtered = listJson(
        {tab, QStringLiteral("--div"), QStringLiteral("\\t"), QStringLiteral("--quote"),
         QStringLiteral("none"), QStringLiteral("--filter"), QStringLiteral("EMAILID = 'c'")});
    // The divider is given here in its escaped form "\\t" and quoting is turned off with "none";
    // the filter keeps only the record whose EMAILID is c.
    const QJsonArray rows = filtered.object().value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toArray()[1].toString(), QStringLiteral("M\u0081ller"));
}

TEST(CliListTest, ErrorsGoToStderrWithStatusOne) {
    // Each case holds the arguments after "list" and the one line expected on stderr.
    const struct {
        QStringList args;
        const char *message;
    } cases[] = {
        {{spectrum(QStringLiteral("simple.csv")), QStringLiteral("--filter"),
          QStringLiteral("a #")},
         "Invalid filter expression character: '#'"},
        {{spectrum(QStringLiteral("simple.csv")), QStringLiteral("--filter"),
          QStringLiteral("z = '1'")},
         "Field 'z' not found"},
        {{QStringLiteral("/no/such/list.csv")}, "Cannot open file /no/such/list.csv"},
        {{spectrum(QStringLiteral("simple.csv")), QStringLiteral("--div"), QStringLiteral("ab")},
         "--div takes one ASCII character, not 'ab'"},
    };
    for (const auto &c : cases) {
        const TestEnv::ProcessResult r =
            TestEnv::run(MaillistTestPaths::cli(), QStringList{QStringLiteral("list")} + c.args);
        // Every error exits with 1 and prints nothing to stdout; whitespace around the stderr text
        // is ignored.
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.trimmed().toStdString(), c.message);
    }
}

} // namespace
