#include "MaillistTestPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString spectrum(const QString &name) {
    return MaillistTestPaths::testData() + QStringLiteral("/csv/csv-spectrum/csvs/") + name;
}

QJsonDocument listJson(const QStringList &args, int expectedExit = 0) {
    const TestEnv::ProcessResult r =
        TestEnv::run(MaillistTestPaths::cli(), QStringList{QStringLiteral("list")} + args);
    EXPECT_EQ(r.exitCode, expectedExit) << r.err.constData();
    return QJsonDocument::fromJson(r.out);
}

// The same file read by Python's csv module, in the list subcommand's shape.
QJsonDocument pythonJson(const QString &file) {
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

// Files whose records are one line each (the newline cases span lines,
// which this format cannot hold).
TEST_P(CliListSpectrumTest, MatchesPythonCsv) {
    const QString file = spectrum(QString::fromUtf8(GetParam()));
    const QJsonDocument ours = listJson({file});
    ASSERT_TRUE(ours.isObject());
    EXPECT_EQ(ours, pythonJson(file)) << ours.toJson().constData();
}

INSTANTIATE_TEST_SUITE_P(Files, CliListSpectrumTest,
                         ::testing::Values("simple.csv", "simple_crlf.csv", "comma_in_quotes.csv",
                                           "empty.csv", "empty_crlf.csv", "escaped_quotes.csv",
                                           "utf8.csv", "location_coordinates.csv"));

TEST(CliListTest, DoubledQuoteBeforeDividerEndsTheField) {
    // "" followed by the divider closes the quoted field here, where RFC 4180
    // readers go on: the value stops at the first "",.
    const QJsonDocument ours = listJson({spectrum(QStringLiteral("json.csv"))});
    EXPECT_EQ(ours.toJson(QJsonDocument::Compact),
              QByteArray(R"({"fields":["key","val"],"rows":[["1","{\"type\": \"Point"]]})"));
}

TEST(CliListTest, OptionsAndFilter) {
    QTemporaryDir dir;
    const QString tab = dir.filePath(QStringLiteral("tab.txt"));
    TestEnv::writeFile(tab, "EMAILID\tNAME\r\n'a\tb'\tx\r\nc\tM\x81ller\r\n");
    EXPECT_EQ(listJson({tab, QStringLiteral("--div"), QStringLiteral("tab"),
                        QStringLiteral("--quote"), QStringLiteral("'"), QStringLiteral("--oem")})
                  .toJson(QJsonDocument::Compact),
              QByteArray(R"({"fields":["EMAILID","NAME"],"rows":[["a\tb","x"],["c","Müller"]]})"));
    // Without --oem the byte is not UTF-8 and shows as the Latin-1 letter.
    const QJsonDocument filtered = listJson(
        {tab, QStringLiteral("--div"), QStringLiteral("\\t"), QStringLiteral("--quote"),
         QStringLiteral("none"), QStringLiteral("--filter"), QStringLiteral("EMAILID = 'c'")});
    const QJsonArray rows = filtered.object().value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].toArray()[1].toString(), QStringLiteral("M\u0081ller"));
}

TEST(CliListTest, ErrorsGoToStderrWithStatusOne) {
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
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.trimmed().toStdString(), c.message);
    }
}

} // namespace
