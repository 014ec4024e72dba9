/*
 * Checks the Base64 coder for mail bodies. Single lines encode and decode to known pairs. Decoding
 * accepts loose input but throws EMessageParserError with Invalid Character on bad bytes. A whole
 * buffer breaks into CR LF lines that a streaming TBase64Decoder joins back. Encoding runs
 * ProcessMessages on a timer rather than once per line.
 */
#include "mail/coding/Base64.h"
#include "base/ProcessMessages.h"
#include "mail/MailExceptions.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// The same seed always gives the same bytes, so a failing size can be rerun exactly.
QByteArray randomBytes(qsizetype n, quint32 seed) {
    QRandomGenerator gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(gen.bounded(256));
    return out;
}

struct B64Case {
    QByteArray bytes;
    QByteArray text;
};

class Base64Pairs : public ::testing::TestWithParam<B64Case> {};

TEST_P(Base64Pairs, EncodesAndDecodesBack) {
    EXPECT_EQ(EncodeBase64Line(GetParam().bytes), GetParam().text);
    EXPECT_EQ(DecodeBase64Line(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Examples, Base64Pairs,
                         ::testing::Values(B64Case{"", ""}, B64Case{"a", "YQ=="},
                                           B64Case{"ab", "YWI="}, B64Case{"abc", "YWJj"},
                                           B64Case{QByteArray("\x00\xff\xfe", 3), "AP/+"},
                                           B64Case{"Man is", "TWFuIGlz"}));

// 57 bytes are 19 groups of 3, which encode to 19 × 4 = 76 characters with no padding.
TEST(Base64, FiftySevenBytesMakeOneFullLine) {
    const QByteArray line = EncodeBase64Line(randomBytes(57, 1));
    EXPECT_EQ(line.size(), 76);
    EXPECT_FALSE(line.contains('='));
}

struct DecodeCase {
    const char *line;
    QByteArray bytes; // ignored when `fails`
    bool fails;
};

class Base64Lines : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64Lines, DecodesLenientlyOrFailsWithInvalidCharacter) {
    const DecodeCase &c = GetParam();
    if (c.fails) {
        try {
            DecodeBase64Line(c.line);
            FAIL() << "no error for " << c.line;
        } catch (const EMessageParserError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Invalid Character"));
        }
    } else {
        EXPECT_EQ(DecodeBase64Line(c.line), c.bytes) << c.line;
    }
}

// Spaces or CR at the ends are dropped and missing padding is allowed, so YWI decodes as ab. Each
// of these throws: a space inside, a byte outside the alphabet, = at the start, three padding
// signs, or data after = within a group.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Lines,
    ::testing::Values(DecodeCase{" YWJj \r", "abc", false},        // white space at the ends
                      DecodeCase{"YWJjYQ==YWI=", "abcaab", false}, // several padded groups
                      DecodeCase{"YWI", "ab", false},              // length not a multiple of 4
                      DecodeCase{"YQ", "a", false}, DecodeCase{"YWJjY", "abc", false},
                      DecodeCase{"YQ=", "a", false}, DecodeCase{"YW Jj", {}, true},
                      DecodeCase{"YW*j", {}, true}, DecodeCase{"=YWJ", {}, true},
                      DecodeCase{"Y===", {}, true}, DecodeCase{"YQ==YQ=x", {}, true},
                      DecodeCase{"YQ=a", {}, true}, DecodeCase{"\xc3\xa9", {}, true}));

TEST(Base64, ValueOfEachKindOfCharacter) {
    EXPECT_EQ(Base64Value('A'), 0);
    EXPECT_EQ(Base64Value('z'), 51);
    EXPECT_EQ(Base64Value('9'), 61);
    EXPECT_EQ(Base64Value('+'), 62);
    EXPECT_EQ(Base64Value('/'), 63);
    // '=' maps to 255 as the padding mark, and a byte outside the alphabet throws instead of
    // returning a value.
    EXPECT_EQ(Base64Value('='), 255);
    EXPECT_THROW(Base64Value('-'), EMessageParserError);
    EXPECT_THROW(Base64Value('\0'), EMessageParserError);
}

TEST(Base64, WholeBufferAsLinesDecodesBackWhenSplitAnywhere) {
    for (const qsizetype size : {0, 1, 56, 57, 58, 114, 10001}) {
        const QByteArray data = randomBytes(size, quint32(size));
        const QByteArray text = EncodeBase64Lines(data);
        const QByteArrayList lines = text.split('\n');
        // Every line but the empty tail after the last LF ends in CR and holds at most 76
        // characters plus that CR.
        for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].endsWith('\r'));
            EXPECT_LE(lines[i].size(), 77);
        }
        EXPECT_TRUE(lines.last().isEmpty()); // every line ends in CR LF
        if (size == 0) {
            EXPECT_TRUE(text.isEmpty());
        }
        // A decoder fed pieces of odd sizes, splitting groups across lines.
        TBase64Decoder decoder;
        QByteArray back;
        // With CR LF removed, the text goes in 7-byte pieces, so 4-character groups straddle
        // AddLine calls. Finish returns the bytes still held at the end.
        const QByteArray flat = QByteArray(text).replace("\r\n", "");
        for (qsizetype i = 0; i < flat.size(); i += 7)
            decoder.AddLine(flat.mid(i, 7), back);
        back += decoder.Finish();
        EXPECT_EQ(back, data) << "size " << size;
    }
}

TEST(Base64, LetsMessagesRunThrottledNotPerLine) {
    int runs = 0;
    // Counts each run of the hook. The old hook is put back afterwards, so later tests see it
    // unchanged.
    const auto previous = ProcessMessages::setHook([&] { ++runs; });
    const QByteArray data = randomBytes(10 * 1024 * 1024, 7);
    QElapsedTimer clock;
    clock.start();
    const QByteArray text = EncodeBase64Lines(data);
    // A further 20,000 single-line calls check that the throttle holds across separate calls, not
    // just within one buffer.
    for (qsizetype i = 0; i < 20000; ++i)
        EncodeBase64Line(data.mid(i * 57, 57));
    const qint64 ms = clock.elapsed();
    ProcessMessages::setHook(previous);
    // ~204,000 lines: at most one pass per 10 ms of work, plus a spare one.
    EXPECT_LE(runs, ms / 10 + 2);
}

} // namespace
