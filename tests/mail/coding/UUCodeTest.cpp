/*
 * Tests the uuencode line coder. EncodeUULine writes a count character followed by four characters
 * for each group of up to three bytes. DecodeUULine reverses this, and throws EMessageParserError
 * on characters outside the alphabet. IsUUBeginLine and UUBeginFileName read the "begin" line that
 * opens a file. The checks use fixed lines, every length from 0 to 45 with seeded random bytes,
 * and a table of begin lines.
 */
#include "mail/coding/UUCode.h"
#include "mail/MailExceptions.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

TEST(UUCode, LinesOfTheUsualSizes) {
    QByteArray bytes45(45, 'x');
    const QByteArray full = EncodeUULine(bytes45);
    // 45 bytes make 15 groups of four characters, plus the count character: 61.
    EXPECT_EQ(full.size(), 61);
    EXPECT_EQ(full[0], 'M');
    EXPECT_EQ(EncodeUULine("a"), QByteArray("!80")); // one byte: three characters
    EXPECT_EQ(EncodeUULine("abc"), QByteArray("#86)C"));
    EXPECT_EQ(EncodeUULine(QByteArray(3, '\0')), QByteArray("#````")); // zero is the grave accent
    EXPECT_EQ(EncodeUULine(""), QByteArray("`"));
    EXPECT_EQ(DecodeUULine("`"), QByteArray());
    EXPECT_EQ(DecodeUULine(""), QByteArray());
    // 64 bytes are more than one line may carry, so the encoder throws instead of writing a longer
    // line.
    EXPECT_THROW(EncodeUULine(QByteArray(64, 'x')), Exception);
}

TEST(UUCode, EveryLengthRoundTrips) {
    QRandomGenerator gen(3);
    // 45 is the usual full line, so every length a line may carry is covered.
    for (int n = 0; n <= 45; ++n) {
        QByteArray data(n, Qt::Uninitialized);
        for (char &c : data)
            c = char(gen.bounded(256));
        const QByteArray line = EncodeUULine(data);
        // One count character, then 4n/3 in integer division, plus one more for a partial group.
        // For n = 1 that is 1 + 1 + 1 = 3; for n = 2 it is 1 + 2 + 1 = 4; for n = 45 it is 61.
        EXPECT_EQ(line.size(), 1 + 4 * n / 3 + (n % 3 ? 1 : 0));
        EXPECT_EQ(DecodeUULine(line), data) << n;
        // A trailing CR LF must not change the decoded bytes.
        EXPECT_EQ(DecodeUULine(line + "\r\n"), data) << n;
    }
}

TEST(UUCode, DecodingToleratesShortLinesAndRejectsForeignCharacters) {
    // The blank counts as 0, and so do characters a transport stripped.
    EXPECT_EQ(DecodeUULine("#86)C"), QByteArray("abc"));
    EXPECT_EQ(DecodeUULine("#    "), QByteArray(3, '\0'));
    EXPECT_EQ(DecodeUULine("#"), QByteArray(3, '\0'));
    // A count below the characters given cuts the bytes.
    EXPECT_EQ(DecodeUULine("!86)C"), QByteArray("a"));
    // A lowercase letter, '~', a count character out of range, and a byte above 127: each must
    // raise the parser error, not return bytes.
    for (const char *bad : {"#86)c", "#86~C", "a", "#8\x80)"}) {
        try {
            DecodeUULine(bad);
            FAIL() << bad;
        } catch (const EMessageParserError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid Character"));
        }
    }
    EXPECT_EQ(UUValue('`'), 0);
    EXPECT_EQ(UUValue(' '), 0);
    EXPECT_EQ(UUValue('!'), 1);
    EXPECT_EQ(UUValue('_'), 63);
}

// The cases show the begin line's rules. The keyword may be in either case, the mode must have
// three or four digits, and the line must start with the keyword. A quoted name may hold blanks,
// while an unquoted one ends at the first blank. An unclosed quote gives an empty name, and a
// trailing CR is dropped.
TEST(UUCode, BeginLines) {
    struct Case {
        const char *line;
        bool begin;
        const char *fileName;
    };
    const Case cases[] = {
        {"begin 644 photo.jpg", true, "photo.jpg"},
        {"BEGIN 600 report.pdf", true, "report.pdf"},
        {"begin 0644 a.txt", true, "a.txt"},
        {"begin 644 \"my file.txt\"", true, "my file.txt"},
        {"begin 644 \"unclosed", true, ""},
        {"begin 644 two words", true, "two"},
        {"begin 644 name\r", true, "name"},
        {"begin 64 x", false, nullptr},
        {"beginning of the end", false, nullptr},
        {"begin", false, nullptr},
        {"The begin 644 x", false, nullptr},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsUUBeginLine(c.line), c.begin) << c.line;
        // A null fileName marks lines that are not begin lines; their name is not checked.
        if (c.fileName) {
            EXPECT_EQ(UUBeginFileName(c.line), QByteArray(c.fileName)) << c.line;
        }
    }
}

} // namespace
