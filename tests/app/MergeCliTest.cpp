// posmeran-cli merge: the main window's merge, run offscreen, as JSON.
#include "utils/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class MergeCli : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString list, letter;

    void SetUp() override {
        list = dir.filePath(QStringLiteral("people.txt"));
        letter = dir.filePath(QStringLiteral("letter.pmg"));
        // The header row names the fields. The second record's CC is empty, so its merge expects
        // an empty cc. Its NAME holds escaped non-ASCII UTF-8 bytes, which checks that the
        // encoding survives the trip through the CLI.
        ASSERT_TRUE(TestEnv::writeFile(list, "EMAILID,NAME,CC\n"
                                             "ann@x.org,Ann,boss@x.org\n"
                                             "bob@x.org,B\xc3\xb6\x62,\n"));
        // The template has CRLF lines: the Subject marker, the subject, the Message marker, then
        // the body. The subject uses <<NAME>> and the body uses <<name>>, yet both expect the same
        // value, so tag lookup has to ignore case.
        ASSERT_TRUE(TestEnv::writeFile(letter, "Subject:\r\nHi <<NAME>>\r\nMessage:\r\n"
                                               "Dear <<name>>,\r\n\r\nBye\r\n"));
    }

    // Runs the CLI as "merge <letter> <list>" with the extra flags appended after the two
    // positional paths. Every table case goes through here, so they all share the files written in
    // SetUp.
    TestEnv::ProcessResult merge(QStringList extra) {
        return TestEnv::run(TestEnv::cliPath(),
                            QStringList{QStringLiteral("merge"), letter, list} + extra);
    }
};

TEST_F(MergeCli, PrintsTheMergedMessageOfARecord) {
    // Each case gives the flags, then the expected to, cc, subject, first body line and
    // attachment. An empty string means that field must come back empty.
    const struct {
        QStringList args;
        const char *to, *cc, *subject, *firstLine, *attachment;
    } cases[] = {
        {{}, "ann@x.org", "boss@x.org", "Hi Ann", "Dear Ann,", ""},
        {{"--record", "1"}, "ann@x.org", "boss@x.org", "Hi Ann", "Dear Ann,", ""},
        {{"--record", "2", "--attachment", "/files/<<NAME>>.pdf"},
         "bob@x.org",
         "",
         "Hi B\xc3\xb6\x62",
         "Dear B\xc3\xb6\x62,",
         "/files/B\xc3\xb6\x62.pdf"},
    };
    // The first two cases must print the same output, which shows that without --record the first
    // record is merged. The third case also fills a tag inside the --attachment path.
    for (const auto &c : cases) {
        const TestEnv::ProcessResult r = merge(c.args);
        // ASSERT stops this case before the JSON is parsed, and stderr is printed to show why the
        // run failed.
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        // If stdout is not a JSON object, object() returns an empty object. The field checks below
        // then fail rather than crash.
        const QJsonObject o = QJsonDocument::fromJson(r.out).object();
        EXPECT_EQ(o[QStringLiteral("to")].toString(), QString::fromUtf8(c.to));
        EXPECT_EQ(o[QStringLiteral("cc")].toString(), QString::fromUtf8(c.cc));
        // No case supplies a BCC, so bcc is expected to be empty every time.
        EXPECT_EQ(o[QStringLiteral("bcc")].toString(), QString());
        EXPECT_EQ(o[QStringLiteral("subject")].toString(), QString::fromUtf8(c.subject));
        const QJsonArray body = o[QStringLiteral("body")].toArray();
        // The body "Dear <<name>>,", a blank line and "Bye" gives exactly three entries. The CRLF
        // endings are stripped and the blank middle line is kept as an empty string.
        ASSERT_EQ(body.size(), 3);
        EXPECT_EQ(body[0].toString(), QString::fromUtf8(c.firstLine));
        EXPECT_EQ(body[1].toString(), QString());
        EXPECT_EQ(body[2].toString(), QStringLiteral("Bye"));
        EXPECT_EQ(o[QStringLiteral("attachment")].toString(), QString::fromUtf8(c.attachment));
    }
}

TEST_F(MergeCli, PrintsFormatHtmlAttachmentsAndHeaders) {
    const QString rich = dir.filePath(QStringLiteral("rich.txt"));
    // NAME holds markup and an ampersand, and NICK is blank. The Markdown render must therefore
    // escape the merged value and fall back to the tag's default.
    ASSERT_TRUE(TestEnv::writeFile(rich, "EMAILID,NAME,REF,NICK\nann@x.org,<i>Ann</i> & co,r1,\n"));
    const QString markdown = dir.filePath(QStringLiteral("rich.pmg"));
    ASSERT_TRUE(TestEnv::writeFile(markdown, "Subject:\r\nHi\r\nMessage (Markdown):\r\n"
                                             "Dear **<<NAME>>**, <<NICK|friend>>\r\n"));
    // The attachment flag holds two paths separated by " ; ". The expected array shows that the
    // spaces around the separator are trimmed and <<REF>> is filled in each path.
    const QStringList extra = {
        QStringLiteral("--attachment"), QStringLiteral("a.pdf ; /f/<<REF>>.pdf"),
        QStringLiteral("--unsubscribe"), QStringLiteral("<https://e.com/u/<<REF>>>")};
    TestEnv::ProcessResult r = TestEnv::run(
        TestEnv::cliPath(), QStringList{QStringLiteral("merge"), markdown, rich} + extra);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QJsonObject o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o[QStringLiteral("format")].toString(), QStringLiteral("markdown"));
    // Only the rendered paragraph is searched for, not the whole html string. <<NICK|friend>>
    // yields "friend" because NICK is empty in this record.
    EXPECT_TRUE(o[QStringLiteral("html")].toString().contains(
        QStringLiteral("<p>Dear <strong>&lt;i&gt;Ann&lt;/i&gt; &amp; co</strong>, friend</p>")))
        << r.out.constData();
    EXPECT_EQ(o[QStringLiteral("attachments")].toArray(),
              QJsonArray({QStringLiteral("a.pdf"), QStringLiteral("/f/r1.pdf")}));
    // --unsubscribe gives two headers: the given value with <<REF>> merged, and the fixed
    // one-click header.
    EXPECT_EQ(o[QStringLiteral("headers")].toArray(),
              QJsonArray({QStringLiteral("List-Unsubscribe: <https://e.com/u/r1>"),
                          QStringLiteral("List-Unsubscribe-Post: List-Unsubscribe=One-Click")}));

    // A plain template has no HTML part; without --unsubscribe no headers.
    r = merge({});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    o = QJsonDocument::fromJson(r.out).object();
    EXPECT_EQ(o[QStringLiteral("format")].toString(), QStringLiteral("plain"));
    // For a plain template the html key is absent, not merely empty.
    EXPECT_FALSE(o.contains(QStringLiteral("html")));
    EXPECT_EQ(o[QStringLiteral("attachments")].toArray(), QJsonArray());
    EXPECT_EQ(o[QStringLiteral("headers")].toArray(), QJsonArray());
}

TEST_F(MergeCli, BadInputGetsAClearError) {
    const struct {
        QStringList args;
        const char *message;
        // The default of 1 means only the unknown-flag case, which also prints usage, needs to
        // state its exit code of 2.
        int exitCode = 1;
    } cases[] = {
        {{"--record", "3"}, "--record 3: the list has 2 records"},
        {{"--record", "x"}, "--record takes a record number"},
        {{"--type", "Nonsense;"}, "unknown list type 'Nonsense;'"},
        {{"--bogus"}, "unknown flag '--bogus'\nusage: posmeran-cli merge", 2},
    };
    for (const auto &c : cases) {
        const TestEnv::ProcessResult r = merge(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // Messages are matched as substrings of stderr, so extra text around them does not fail
        // the check.
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // On every error stdout stays empty, so no partial JSON is ever printed.
        EXPECT_TRUE(r.out.isEmpty());
    }
    // The missing letter is tested outside the table because it changes a positional path, not a
    // flag.
    const TestEnv::ProcessResult missing =
        TestEnv::run(TestEnv::cliPath(), {QStringLiteral("merge"), letter + ".none", list});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.err.contains("Cannot open file")) << missing.err.constData();
}

} // namespace
