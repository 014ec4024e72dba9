// format=flowed (RFC 3676): breaking long paragraphs at blanks, stuffing,
// and the reader's joining.
#include "mail/coding/Flowed.h"

#include <gtest/gtest.h>

namespace {

// Builds "word0 word1 ..." joined by single blanks; a count of 0 gives an empty array.
QByteArray words(int count, const char *word = "word") {
    QByteArrayList list;
    for (int i = 0; i < count; ++i)
        list.append(word + QByteArray::number(i));
    return list.join(' ');
}

TEST(Flowed, BreaksAtBlanksWithinTheWidthAndJoinsBack) {
    const QByteArray url = "https://example.org/" + QByteArray(100, 'u');
    const struct {
        const char *name;
        QByteArray paragraph;
        QByteArrayList expected; // empty: only the general properties
    } cases[] = {
        {"fits", "short line", {"short line"}},
        {"exactly the width", QByteArray(10, 'a'), {"aaaaaaaaaa"}},
        {"one break", "aaaa bbbb cccc", {"aaaa bbbb ", "cccc"}},
        {"a run of blanks stays on the first line", "aaaa    bbbb", {"aaaa    ", "bbbb"}},
        {"a word longer than the width is not split",
         "ab " + QByteArray(25, 'x') + " cd",
         {"ab ", QByteArray(25, 'x') + ' ', "cd"}},
        {"no blank at all", QByteArray(25, 'y'), {QByteArray(25, 'y')}},
        {"trailing blanks of a fixed line go", "text   ", {"text"}},
        {"blanks only", "     ", {""}},
        {"signature separator kept", "-- ", {"-- "}},
        {"no flowed line reads as the separator",
         "-- " + QByteArray(12, 'z'),
         {"-- " + QByteArray(12, 'z')}},
        {"leading blank is stuffed", " indented", {"  indented"}},
        {"From is stuffed", "From me", {" From me"}},
        {"quote mark is stuffed", ">not", {" >not"}},
        {"a piece starting with From is stuffed and fits with it",
         "aaaaaa From bbbbb",
         {"aaaaaa ", " From ", "bbbbb"}},
        {"long prose", words(60), {}},
        {"long prose with a URL", words(10) + ' ' + url + ' ' + words(10), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Rows with an expected list use width 10; rows without one only get the general checks at
        // Flowed::MaxLineLength.
        const int width = c.expected.isEmpty() ? Flowed::MaxLineLength : 10;
        const QByteArrayList lines = Flowed::EncodeParagraph(c.paragraph, width);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(lines, c.expected);
        }
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            // Longer than the width only when it holds an unbreakable word.
            if (c.expected.isEmpty() && line.size() > width) {
                EXPECT_FALSE(line.trimmed().contains(' ')) << line.constData();
            }
            const bool last = i + 1 == lines.size();
            // Every line but the last ends in the blank that marks a soft break and the last never
            // does, except the signature separator, whose blank is part of it.
            EXPECT_EQ(line.endsWith(' ') && line != "-- ", !last) << line.constData();
            // Stuffing adds a leading blank, so no line may start with '>' or "From ".
            EXPECT_FALSE(line.startsWith('>') || line.startsWith("From ")) << line.constData();
        }
        // Decoding must give the paragraph back whole, with its trailing blanks gone unless it is
        // exactly the signature separator.
        QByteArray fixed = c.paragraph;
        if (fixed != "-- ")
            while (fixed.endsWith(' '))
                fixed.chop(1);
        EXPECT_EQ(Flowed::Decode(lines), QByteArrayList{fixed});
    }
}

// The input mixes long paragraphs, an empty one, a line starting with '>', the separator and a
// name: each line stays within MaxLineLength, the long paragraphs produce extra lines, and
// decoding restores the list, empty entries included.
TEST(Flowed, ParagraphsStayApartAndEmptyOnesStay) {
    const QByteArrayList paragraphs = {words(30),      "",    "> quoted by hand",
                                       words(25, "x"), "-- ", "Ann"};
    const QByteArrayList lines = Flowed::Encode(paragraphs);
    for (const QByteArray &line : lines)
        EXPECT_LE(line.size(), Flowed::MaxLineLength) << line.constData();
    EXPECT_GT(lines.size(), paragraphs.size());
    EXPECT_EQ(Flowed::Decode(lines), paragraphs);
    EXPECT_EQ(Flowed::Encode({}), QByteArrayList());
}

} // namespace
