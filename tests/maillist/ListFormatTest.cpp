/*
 * Checks how a list's divider and text encoding are guessed from its leading bytes: directly on
 * byte samples, on files, and through the command-line tool, whose list command with --div auto
 * prints the fields and rows as JSON. Each divider case hides the other candidate dividers inside
 * values, quoted or not, so only the divider that splits every line the same way outside quotes
 * can win. An empty sample or a single column falls back to the comma.
 */
#include "maillist/ListFormat.h"

#include "MaillistTestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One sample with the divider it must yield; name also becomes the generated test's name.
struct DividerCase {
    const char *name;
    QByteArray sample;
    char divider;
};

void PrintTo(const DividerCase &c, std::ostream *os) {
    *os << c.name;
}

class DetectDividerTest : public ::testing::TestWithParam<DividerCase> {};

TEST_P(DetectDividerTest, FindsTheDivider) {
    EXPECT_EQ(DetectListFormat(GetParam().sample).divider, GetParam().divider);
}

// Each file's values hold the other dividers, quoted or not.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectDividerTest,
    ::testing::Values(
        DividerCase{"comma",
                    "EMAILID,NAME,NOTE\r\na@x.org,\"Smith; John\",\"x|y\"\r\n"
                    "b@x.org,Bo,\"tab\there; and | pipe\"\r\n",
                    ','},
        DividerCase{"semicolonWithDecimalCommas",
                    "EMAILID;NAME;AMOUNT\r\na@x.org;\"Doe, Jane\";1,50\r\nb@x.org;Bo;2,75\r\n",
                    ';'},
        // Counted without quotes the comma splits every line in two as well.
        DividerCase{"semicolonWithQuotedCommas",
                    "\"Last, First\";\"Town, Region\";EMAILID\r\n"
                    "\"Doe, J\";\"Paris, FR\";a@x.org\r\n",
                    ';'},
        DividerCase{"tab", "EMAILID\tNAME\na@x.org\tSmith, John; Jr. | QA\n", '\t'},
        DividerCase{"pipe", "EMAILID|NAME|CITY\na@x.org|Doe, J.|Paris; FR\nb@x.org|\"A|B\"|x\n",
                    '|'},
        // A quoted value over two lines, holding commas, is one field.
        DividerCase{"quotedLineBreak", "A;B\r\n\"x,\ny,z\";1\r\n\"p,q\nr\";2\r\n", ';'},
        DividerCase{"oneColumnIsComma", "EMAILID\r\na@x.org\r\n", ','},
        DividerCase{"empty", "", ','}),
    [](const auto &info) { return std::string(info.param.name); });

// Plain ASCII and valid multi-byte UTF-8 count as Utf8, and a byte-order mark gives Utf8 even when
// an invalid byte follows it. Bytes that are not valid UTF-8, with no mark, give Windows1252.
TEST(ListFormatTest, Encoding) {
    const struct {
        QByteArray sample;
        ListEncoding encoding;
    } cases[] = {
        {"A\r\nplain\r\n", ListEncoding::Utf8},
        {"A\r\nM\xC3\xBCller \xE2\x82\xAC\r\n", ListEncoding::Utf8},
        {"\xEF\xBB\xBF"
         "A\r\nM\xFCller\r\n",
         ListEncoding::Utf8},
        {"A\r\nM\xFCller \x80\r\n", ListEncoding::Windows1252},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DetectListFormat(c.sample).encoding, c.encoding) << c.sample.constData();

    // A UTF-8 letter cut in two by the end of the sample read from a file.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("big.csv"));
    // The header takes 5 bytes and the filler 65530, so the lead byte of the two-byte letter is
    // byte 65536 and its second byte lies past the 64 KiB boundary; the result must still be Utf8
    // with ';'.
    TestEnv::writeFile(file, "A;B\r\n" + QByteArray(64 * 1024 - 6, 'x') + "\xC3\xA9;y\r\n");
    const ListFormat format = DetectListFormatOfFile(file);
    EXPECT_EQ(format.encoding, ListEncoding::Utf8);
    EXPECT_EQ(format.divider, ';');
}

// The file holds bytes that are invalid in UTF-8, so it is read as Windows-1252 and its text comes
// out as UTF-8 JSON. The divider must be ';' although a quoted name and the price hold commas. The
// output is parsed and printed again in compact form so that spacing does not matter.
TEST(ListFormatTest, CliDetectsDividerAndEncoding) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("l.csv"));
    TestEnv::writeFile(file, "EMAILID;NAME;PRICE\r\na@x.org;\"M\xFCller, A\";\x80 1,50\r\n");
    const TestEnv::ProcessResult r =
        TestEnv::run(MaillistTestPaths::cli(), {QStringLiteral("list"), file,
                                                QStringLiteral("--div"), QStringLiteral("auto")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(QJsonDocument::fromJson(r.out).toJson(QJsonDocument::Compact),
              QByteArray(R"({"fields":["EMAILID","NAME","PRICE"],"rows":[["a@x.org",)"
                         R"("Müller, A","€ 1,50"]]})"));
}

} // namespace
