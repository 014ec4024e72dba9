// The RTF reader, on files of the kind word processors save and on a table
// of the constructs that trip readers up.
#include "app/RtfReader.h"

#include "utils/TestEnv.h"

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

// Reads a file from the test data folder. An empty read is flagged, but the bytes are still parsed
// so the caller's own assertions report as well.
RtfDocument readFixture(const char *name) {
    const QByteArray bytes =
        TestEnv::readFile(QStringLiteral(POSMERAN_APP_TEST_DATA "/") + QLatin1StringView(name));
    EXPECT_FALSE(bytes.isEmpty()) << name;
    return RtfReader::parse(bytes);
}

TEST(RtfReader, ReadsAWordPadFile) {
    const RtfDocument doc = readFixture("wordpad.rtf");
    // Four paragraphs are expected: the centred title, the formatted sentence, a Cyrillic line,
    // and one with a line break and a tab. On failure the plain text is printed.
    ASSERT_EQ(doc.paragraphs.size(), 4) << qPrintable(doc.plainText());
    // Paragraphs are joined with \n, while the line break inside the last paragraph reads as
    // U+2028 and the tab stays a tab, so neither starts a new paragraph.
    EXPECT_EQ(doc.plainText(), QStringLiteral("Posmeran Help\n"
                                              "Caf\u00e9 na\u00efve italic and under.\n"
                                              "\u041f\u0440\u0438\u0432\u0435\u0442 means hello.\n"
                                              "Line one\u2028line two\ttabbed"));
    const RtfParagraph &title = doc.paragraphs[0];
    EXPECT_EQ(title.alignment, Qt::AlignHCenter);
    ASSERT_EQ(title.runs.size(), 1);
    EXPECT_TRUE(title.runs[0].bold);

    // Five runs: plain, italic, plain, underlined, plain. The checks on runs 2 and 4 confirm that
    // each style is switched off again rather than carried into the following text.
    const RtfParagraph &p = doc.paragraphs[1];
    EXPECT_EQ(p.alignment, Qt::AlignLeft);
    ASSERT_EQ(p.runs.size(), 5);
    EXPECT_EQ(p.runs[1].text, QStringLiteral("italic"));
    EXPECT_TRUE(p.runs[1].italic);
    EXPECT_FALSE(p.runs[2].italic);
    EXPECT_EQ(p.runs[3].text, QStringLiteral("under"));
    EXPECT_TRUE(p.runs[3].underline);
    EXPECT_FALSE(p.runs[4].underline);
}

TEST(RtfReader, ReadsAWriterFile) {
    const RtfDocument doc = readFixture("writer.rtf");
    ASSERT_EQ(doc.paragraphs.size(), 3) << qPrintable(doc.plainText());
    EXPECT_EQ(doc.paragraphs[0].text(), QStringLiteral("Merge tags"));
    EXPECT_EQ(doc.paragraphs[0].alignment, Qt::AlignHCenter);
    EXPECT_TRUE(doc.paragraphs[0].runs[0].bold);
    // The second paragraph mixes an en dash, a right quote, ß, Cyrillic and an emoji outside the
    // Basic Multilingual Plane, so the emoji must be decoded into a surrogate pair.
    EXPECT_EQ(doc.paragraphs[1].text(),
              QStringLiteral("Write <<NAME>> \u2013 the record\u2019s value; Stra\u00dfe, "
                             "\u042f\u0431\u043b\u043e\u043a\u043e, \U0001F600."));
    ASSERT_GE(doc.paragraphs[1].runs.size(), 3);
    // The merge tag must stay one italic run of its own.
    EXPECT_EQ(doc.paragraphs[1].runs[1].text, QStringLiteral("<<NAME>>"));
    EXPECT_TRUE(doc.paragraphs[1].runs[1].italic);
    // Escaped braces and an escaped backslash come out as literal characters.
    EXPECT_EQ(doc.paragraphs[2].text(),
              QStringLiteral("Trevannic site {braces} and a back\\slash"));
}

TEST(RtfReader, FillsATextDocumentWithTheFormats) {
    QTextDocument doc;
    // fill turns the parsed paragraphs into text blocks, carrying block alignment and character
    // formats.
    RtfReader::fill(readFixture("wordpad.rtf"), doc);
    EXPECT_EQ(doc.blockCount(), 4);
    const QTextBlock first = doc.firstBlock();
    EXPECT_EQ(first.text(), QStringLiteral("Posmeran Help"));
    EXPECT_EQ(first.blockFormat().alignment(), Qt::AlignHCenter);
    EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    const QTextBlock second = first.next();
    // Scans the second block's fragments for the one whose text is exactly "italic" and takes its
    // italic flag; the check fails if no such fragment exists.
    bool sawItalic = false;
    for (auto it = second.begin(); !it.atEnd(); ++it)
        if (it.fragment().text() == QStringLiteral("italic"))
            sawItalic = it.fragment().charFormat().fontItalic();
    EXPECT_TRUE(sawItalic);
}

// One parameter case: the test name, the RTF input, and the expected plain text as UTF-16.
struct Snippet {
    const char *name;
    const char *rtf;
    const char16_t *text;
};

class RtfSnippet : public ::testing::TestWithParam<Snippet> {};

TEST_P(RtfSnippet, Reads) {
    const Snippet &s = GetParam();
    EXPECT_EQ(RtfReader::parse(QByteArray(s.rtf)).plainText(), QString::fromUtf16(s.text));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RtfSnippet,
    ::testing::Values(
        Snippet{"Cp1252HighRange", R"({\rtf1\ansi \'80\'93x\'94})", u"\u20ac\u201cx\u201d"},
        Snippet{"AnsiCodePage1250", R"({\rtf1\ansi\ansicpg1250 \'9a\'e8})", u"\u0161\u010d"},
        Snippet{"MultiByteCodePage", R"({\rtf1\ansi\ansicpg932 \'82\'a0!})", u"\u3042!"},
        Snippet{"UnicodeNoFallback", R"({\rtf1 \uc0\u915 x})", u"\u0393x"},
        Snippet{"UnicodeFallbackChar", R"({\rtf1 \u915?x})", u"\u0393x"},
        Snippet{"UnicodeFallbackHex", R"({\rtf1\uc1\u915\'3fA})", u"\u0393A"},
        Snippet{"FallbackEndsAtGroup", R"({\rtf1 {\uc2\u915 ?}B})", u"\u0393B"},
        Snippet{"UnknownStarredGroup", R"({\rtf1 a{\*\foo b{\bar c}}c})", u"ac"},
        Snippet{"BinaryData", "{\\rtf1 a\\bin3 }}}b}", u"ab"},
        Snippet{"Escapes", R"({\rtf1 \{\}\\\~x\-y})", u"{}\\\u00a0xy"},
        Snippet{"Specials", R"({\rtf1 \lquote x\rquote \emdash\bullet})",
                u"\u2018x\u2019\u2014\u2022"},
        Snippet{"HiddenText", R"({\rtf1 a\v hidden\v0 b})", u"ab"},
        Snippet{"Unbalanced", R"({\rtf1 a}}}b)", u"ab"},
        Snippet{"Truncated", R"({\rtf1 a{\b b\)", u"ab"},
        Snippet{"NotRtf", "plain\r\ntext", u"plain\ntext"}, Snippet{"Empty", "", u""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
