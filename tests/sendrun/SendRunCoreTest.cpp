/*
 * Unit tests for the send-run helpers: clamping a range against a record count, rate, elapsed and
 * start-time texts, per-record status lines, splitting a version file into lines, comparing
 * version numbers, and writing the log file. Each test calls static helpers or builds a value
 * directly, so no state passes between tests; only the log test touches the disk, inside a
 * temporary folder removed at its end.
 */
#include "sendrun/LogFile.h"
#include "sendrun/SendRange.h"
#include "sendrun/SendTexts.h"
#include "sendrun/VersionFile.h"

#include "base/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SendRange, ClampsToTheList) {
    struct Case {
        int start, end, count, first, last, sent;
    };
    // Start is raised to 1 and end lowered to count, but start is never lowered: 5..9 of 3 keeps
    // first 5 and last 3, and a reversed range such as 3..2 sends 0.
    const Case cases[] = {
        {1, 3, 3, 1, 3, 3},
        {0, 3, 3, 1, 3, 3},
        {-5, 99, 3, 1, 3, 3},
        {2, 2, 3, 2, 2, 1},
        {3, 2, 3, 3, 2, 0},
        {5, 9, 3, 5, 3, 0},
        {1, 10000, 10000, 1, 10000, 10000},
    };
    for (const Case &c : cases) {
        const SendRange r = SendRange::clamp(c.start, c.end, c.count);
        EXPECT_EQ(r.first, c.first) << c.start << ".." << c.end;
        EXPECT_EQ(r.last, c.last) << c.start << ".." << c.end;
        EXPECT_EQ(r.count(), c.sent) << c.start << ".." << c.end;
    }
}

TEST(SendCounters, RatesElapsedAndStart) {
    // Under two elapsed seconds there are no rates; the arguments are the number sent, then
    // seconds, so 30 in 60 gives 30 a minute, padded to four characters, and 1800 an hour.
    EXPECT_FALSE(SendCounters::rates(5, 0));
    EXPECT_FALSE(SendCounters::rates(5, 1));
    const auto r = SendCounters::rates(30, 60);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->perMinute, QStringLiteral("  30"));
    EXPECT_EQ(r->perHour, QStringLiteral("1800"));
    // One million in 2 seconds is 1.8 billion an hour, and the text grows past four characters
    // instead of being cut.
    EXPECT_EQ(SendCounters::rates(1000000, 2)->perHour, QStringLiteral("1800000000"));
    EXPECT_EQ(SendCounters::rates(1, 3)->perMinute, QStringLiteral("  20"));

    // Hours are padded to two characters and minutes and seconds are not: 3725 s is 1 h 2 m 5 s,
    // and 360000 s gives 100 hours, wider than the pad.
    EXPECT_EQ(SendCounters::elapsedText(1), QStringLiteral(" 0h 0m 1s"));
    EXPECT_EQ(SendCounters::elapsedText(3725), QStringLiteral(" 1h 2m 5s"));
    EXPECT_EQ(SendCounters::elapsedText(360000), QStringLiteral("100h 0m 0s"));
    EXPECT_EQ(SendCounters::sentText(42), QStringLiteral("42"));

    EXPECT_EQ(SendCounters::startText(QDateTime(QDate(2009, 3, 7), QTime(9, 5, 2))),
              QStringLiteral("3/7/09 09:05:02"));
    EXPECT_EQ(SendCounters::startText(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("12/31/24 23:59:59"));
}

TEST(SendTexts, RecordFailureNamesRecordAndRecipient) {
    EXPECT_EQ(SendTexts::recordFailed(7, QStringLiteral("a@x.org"), QStringLiteral("550 no")),
              QStringLiteral("Rec: 7 to a@x.org: 550 no"));
    // An empty address or an empty server reply is replaced by fixed wording.
    EXPECT_EQ(SendTexts::recordFailed(2, {}, QStringLiteral("At least one Recipient")),
              QStringLiteral("Rec: 2 to (no address): At least one Recipient"));
    EXPECT_EQ(SendTexts::recordFailed(3, QStringLiteral("b@x.org"), {}),
              QStringLiteral("Rec: 3 to b@x.org: No reply from the server"));
    EXPECT_EQ(SendTexts::record(12, QStringLiteral("c@x.org")),
              QStringLiteral("Rec: 12..Mailing to c@x.org"));
}

TEST(VersionFile, LinesEndAtAnyLineEnd) {
    // CR LF, LF and a lone CR each end a line, and the final CR LF adds no empty fifth line.
    const VersionFile f(QStringLiteral("2.0\r\ndialog\n3\rfour\r\n"));
    EXPECT_EQ(f.lineCount(), 4);
    EXPECT_EQ(f.line(0), QStringLiteral("2.0"));
    EXPECT_EQ(f.line(2), QStringLiteral("3"));
    EXPECT_EQ(f.line(3), QStringLiteral("four"));
    // An index past the end gives an empty string, as does any line of empty text.
    EXPECT_EQ(f.line(14), QString());
    // The lines from index 1 to 3 inclusive, rejoined with plain LF.
    EXPECT_EQ(f.joined(1, 3), QStringLiteral("dialog\n3\nfour"));
    EXPECT_EQ(VersionFile(QStringLiteral("NA")).line(0), QStringLiteral("NA"));
    EXPECT_EQ(VersionFile(QString()).line(0), QString());
}

TEST(VersionFile, ComparesNumbersAsNumbers) {
    struct Case {
        const char *latest, *own;
        bool newer;
    };
    // Parts compare as integers, so 10 beats 5, and a missing part is not newer; trailing white
    // space, letters, empty, doubled-dot, negative or overflowing input never counts as newer.
    const Case cases[] = {
        {"2.0.10.0", "2.0.5.33", true},
        {"2.0.5.33", "2.0.10.0", false},
        {"2.0.5.34", "2.0.5.33", true},
        {"2.0.5.33", "2.0.5.33", false},
        {"2.0.5.33 ", "2.0.5.33", false},
        {"2.0.5.33\t", "2.0.5.33", false},
        {"2.1", "2.0.5.33", true},
        {"2.0.5", "2.0.5.0", false},
        {"10.0", "9.99.99", true},
        {"NA", "1.0.0", false},
        {"", "1.0.0", false},
        {"2.x", "1.0.0", false},
        {"2..0", "1.0.0", false},
        {"-2.0", "1.0.0", false},
        {"99999999999999999999", "1.0", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VersionFile::isNewer(QLatin1StringView(c.latest), QLatin1StringView(c.own)),
                  c.newer)
            << c.latest << " vs " << c.own;
}

TEST(LogFile, WritesLinesWithCrLfAndOverwrites) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Mailer.log"));
    // LF becomes CR LF, a final line end is added, and accented letters are written as UTF-8.
    WriteLogFile(path, QStringLiteral("one\ntwo Ünï"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("one\r\ntwo \xc3\x9cn\xc3\xaf\r\n"));
    f.close();
    // Empty text leaves an empty file in place of the earlier content.
    WriteLogFile(path, QString());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray());
    f.close();

    // A folder in the way: the error names the file, nothing is written.
    const QString blocked = dir.filePath(QStringLiteral("Mailer.err"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Mailer.err")));
    try {
        WriteLogFile(blocked, QStringLiteral("x"));
        FAIL() << "no error";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create file ") + blocked);
    }
}

} // namespace
