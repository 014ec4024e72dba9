/*
 * Tests TQuotedPrintable, the quoted-printable coder, through table cases, size limits, seeded
 * random round trips and its instance form. EncodeBytes turns bytes into a list of encoded lines.
 * In Text mode each CR, LF or CR LF ends a line; in Exact mode only CR LF does, and lone CR and LF
 * are escaped. DecodeLines turns lines back into bytes and puts CR LF after each line that has no
 * soft break. The random test links the two: decoding an encoding gives back the input in Exact
 * mode, or its CR LF form in Text mode.
 */
#include "mail/coding/QuotedPrintable.h"
#include "base/Exceptions.h"

#include <QBuffer>
#include <QRandomGenerator>

#include <cctype>

#include <gtest/gtest.h>

namespace {

using Mode = TQuotedPrintable::LineBreaks;

// Builds n copies of c; the long-line cases use it to reach line-length limits exactly.
QByteArray repeat(char c, int n) {
    return QByteArray(n, c);
}

// One encoder case: input bytes and a mode, with the exact list of encoded lines expected. The
// lines carry no line ends.
struct EncodeCase {
    const char *name;
    QByteArray input;
    Mode mode;
    QByteArrayList lines;
};

class QPEncode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(QPEncode, GivesTheLines) {
    const EncodeCase &c = GetParam();
    EXPECT_EQ(TQuotedPrintable::EncodeBytes(c.input, c.mode), c.lines);
}

// Long enough to need a cut in Text mode. The blank before "eiusmod" ends the first line at 63
// characters plus "=", and that blank starts the second line.
const QByteArray kWords = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod";

// In Text mode, 65 unbroken characters give the 65 plus a soft "=" and then an empty line that
// carries the final line end; 64 fit on one line. In the escape case, 25 escapes of 3 characters
// plus "=" make a line of 76. In Exact mode a final line without CR LF ends in "=", so no line end
// is added on decoding.
INSTANTIATE_TEST_SUITE_P(
    Cases, QPEncode,
    ::testing::Values(
        EncodeCase{"latin1", "Caf\xe9", Mode::Text, {"Caf=E9"}},
        EncodeCase{"equals", "a=b", Mode::Text, {"a=3Db"}},
        EncodeCase{"tab", "\t", Mode::Text, {"=09"}},
        EncodeCase{"del stays", "a\x7f", Mode::Text, {"a\x7f"}},
        // RFC 2045 6.7 (3): a blank may not end an encoded line; only the last is escaped.
        EncodeCase{"trailing blanks", "ab  \r\n", Mode::Text, {"ab =20"}},
        EncodeCase{"blank before soft break stays",
                   repeat('x', 64) + "  y",
                   Mode::Text,
                   {repeat('x', 64) + " =", " y"}},
        EncodeCase{"crlf breaks", "a\r\n\r\nb\r\n", Mode::Text, {"a", "", "b"}},
        // Every LF and every CR is a line end of its own: no empty line is lost.
        EncodeCase{"lf lf keeps the empty line", "a\n\nb", Mode::Text, {"a", "", "b"}},
        EncodeCase{"cr cr keeps the empty line", "a\r\rb", Mode::Text, {"a", "", "b"}},
        EncodeCase{"lf cr is two breaks", "a\n\rb", Mode::Text, {"a", "", "b"}},
        EncodeCase{"final lf", "a\n", Mode::Text, {"a"}},
        EncodeCase{"only a break", "\r\n", Mode::Text, {""}},
        EncodeCase{"empty stream", "", Mode::Text, {}},
        EncodeCase{"65 without blanks", repeat('x', 65), Mode::Text, {repeat('x', 65) + "=", ""}},
        EncodeCase{"64 without blanks", repeat('x', 64), Mode::Text, {repeat('x', 64)}},
        EncodeCase{
            "cut before last blank",
            kWords,
            Mode::Text,
            {"Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do=", " eiusmod"}},
        // 30 escaped characters would make a line of 90: it ends before 76.
        EncodeCase{"escapes keep lines short",
                   repeat('\xe9', 30),
                   Mode::Text,
                   {QByteArray("=E9").repeated(25) + "=", QByteArray("=E9").repeated(5)}},
        EncodeCase{"exact: lone lf", "a\nb", Mode::Exact, {"a=0A=", "b="}},
        EncodeCase{"exact: lone cr", "x\r", Mode::Exact, {"x=0D="}},
        EncodeCase{"exact: crlf", "a\r\nb\r\n", Mode::Exact, {"a", "b"}},
        EncodeCase{
            "exact: 65 without blanks", repeat('x', 65), Mode::Exact, {repeat('x', 65) + "="}}),
    [](const auto &info) {
        // gtest parameter names may hold only letters, digits and '_', so every other byte becomes
        // '_'. For example, "exact: lone lf" becomes "exact__lone_lf". Names must still differ
        // after this mapping.
        QByteArray n = info.param.name;
        for (char &c : n)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return std::string(n.constData());
    });

// One decoder case: encoded lines without line ends, and the exact bytes they must decode to.
struct DecodeCase {
    QByteArrayList lines;
    QByteArray bytes;
};

class QPDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(QPDecode, GivesTheBytes) {
    EXPECT_EQ(TQuotedPrintable::DecodeLines(GetParam().lines), GetParam().bytes);
}

// A line ending in "=" joins the next line. Every other line gets CR LF, so {"", "a"} gives CR LF,
// "a", CR LF, and the empty list gives nothing. A lone "=" line joins its neighbours and adds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, QPDecode,
    ::testing::Values(DecodeCase{{"ab=", "cd"}, "abcd\r\n"},
                      DecodeCase{{"=41=3d=G1=4"}, "A==G1=4\r\n"}, // only =XX with two hex digits
                      DecodeCase{{"abc  \t"}, "abc\r\n"},         // transport white space dropped
                      DecodeCase{{"ab= ", "c"}, "abc\r\n"},       // soft break before white space
                      DecodeCase{{"x="}, "x"},                    // ends after a soft break
                      DecodeCase{{"", "a"}, "\r\na\r\n"}, DecodeCase{{}, ""},
                      DecodeCase{{"=00=1A"}, QByteArray("\0\x1a\r\n", 4)},
                      DecodeCase{{"a=", "=", "b"}, "ab\r\n"}));

TEST(QuotedPrintable, ParagraphLimits) {
    using TQ = TQuotedPrintable;
    // A paragraph one byte under ParagraphSize is accepted; the next call shows that ParagraphSize
    // bytes before the break throw.
    EXPECT_NO_THROW(TQ::EncodeBytes(repeat('a', TQ::ParagraphSize - 1) + "\r\n"));
    try {
        TQ::EncodeBytes(repeat('a', TQ::ParagraphSize) + "\r\nb");
        // Reached only when the encoder did not throw.
        FAIL();
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Paragraph is too large"));
    }
    // Soft-broken lines that decode to 24,575 bytes or more.
    QByteArrayList lines(TQ::ParagraphSize / 64, repeat('a', 64) + "=");
    // Each line decodes to 64 bytes with no line end, so the list forms one paragraph of 64 ×
    // (ParagraphSize / 64) bytes. Dropping one line removes 64 bytes and must bring it under the
    // limit.
    EXPECT_THROW(TQ::DecodeLines(lines), Exception);
    lines.removeLast();
    EXPECT_NO_THROW(TQ::DecodeLines(lines));
    // Long text in many short paragraphs is fine.
    EXPECT_NO_THROW(TQ::EncodeBytes(QByteArray("short line\r\n").repeated(100000)));
}

// The generator is seeded, so a failing seed gives the same text on every run.
QByteArray randomText(qsizetype n, quint32 seed) {
    // The explicit size 16 keeps the NUL bytes that the literal holds; without it the text would
    // end at the first one.
    static const QByteArray pool = QByteArray("abc xyz=.\t\r\n\xe9\xff\x00", 16);
    QRandomGenerator gen(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = pool[gen.bounded(int(pool.size()))];
    return out;
}

// Text mode reads CR, LF and CR LF as one line end each.
QByteArray canonicalLines(QByteArray text) {
    // The order matters. CR LF becomes LF first, so it is not counted as two breaks. Then lone CR
    // becomes LF, and every LF becomes CR LF. Example: "a\r\rb" becomes "a\n\nb" and then
    // "a\r\n\r\nb\r\n".
    text.replace("\r\n", "\n").replace('\r', '\n').replace("\n", "\r\n");
    // An empty text stays empty, which matches the empty line list that EncodeBytes gives for it.
    if (!text.isEmpty() && !text.endsWith("\r\n"))
        text += "\r\n";
    return text;
}

TEST(QuotedPrintable, RoundTripsAndKeepsLinesLegal) {
    // Sixty texts of 37, 74, … up to 2220 bytes, each checked in both modes.
    for (quint32 seed = 1; seed <= 60; ++seed) {
        const QByteArray data = randomText(seed * 37, seed);
        for (const Mode mode : {Mode::Text, Mode::Exact}) {
            const QByteArrayList lines = TQuotedPrintable::EncodeBytes(data, mode);
            for (const QByteArray &line : lines) {
                EXPECT_LE(line.size(), TQuotedPrintable::MaxEncodedLineLength) << line.constData();
                EXPECT_FALSE(line.endsWith(' ') || line.endsWith('\t')) << line.constData();
                for (const char c : line)
                    EXPECT_TRUE(c == '\t' || (c >= 32 && c < 127)) << int(c);
            }
            const QByteArray back = TQuotedPrintable::DecodeLines(lines);
            // Exact mode must keep the bytes as they were. Text mode keeps the content but returns
            // every line end as CR LF, with one at the end.
            EXPECT_EQ(back, mode == Mode::Exact ? data : canonicalLines(data)) << "seed " << seed;
            QByteArray joined;
            TQuotedPrintable::EncodeBytesTo(data, joined, mode);
            // EncodeBytesTo must write the same lines as EncodeBytes, each followed by CR LF, and
            // nothing when there are no lines.
            EXPECT_EQ(joined, lines.isEmpty() ? QByteArray() : lines.join("\r\n") + "\r\n");
        }
    }
}

TEST(QuotedPrintable, StreamsAndListsOfTheCaller) {
    QBuffer in;
    in.setData("x=1\r\ny");
    in.open(QIODevice::ReadOnly);
    // The expected result holds the whole stream, so Encode must rewind past the seek to byte 3.
    in.seek(3); // Encode reads from the start whatever the position
    QByteArrayList lines{"kept"};
    TQuotedPrintable(&in, &lines).Encode();
    // The encoded lines are appended after the entry already in the caller's list, which is kept.
    EXPECT_EQ(lines, (QByteArrayList{"kept", "x=3D1", "y"}));

    QBuffer out;
    out.open(QIODevice::WriteOnly);
    out.write("head:");
    QByteArrayList encoded{"a=3Db=", "c"};
    // Decode writes after what the device already holds, and ends the last hard line with CR LF.
    TQuotedPrintable(&out, &encoded).Decode();
    EXPECT_EQ(out.data(), QByteArray("head:a=bc\r\n"));
}

} // namespace
