/*
 * Checks the mail-merge rules in MergeEngine.h: how Merge_Tag builds a tag from a field name, how
 * Merge_Value cuts a value, how Replace_Field puts values in place of tags, and how Merge_Fields
 * and Merge_Text apply a whole record to a message. Replace_Field compares tags against an
 * ASCII-upper-cased text, and the expected results come from searching again from the start after
 * each replacement. An exhaustive test holds it to that rule on small inputs wherever the rule
 * itself ends, and further cases check that it still ends when a value keeps rebuilding its tag.
 * Default tags "<<NAME|default>>" are checked the same in subject, attachment, body and
 * Merge_Text.
 */
#include "merge/MergeEngine.h"

#include <gtest/gtest.h>

namespace {

// One Replace_Field case; `name` becomes the Google Test case name, so it must be a valid
// identifier and unique.
struct ReplaceCase {
    const char *name;
    const char *text;
    const char *tag;
    const char *value;
    const char *expected;
};

// Traces: in "<<<A>>A>>" the tag at position 1 becomes "<", which leaves "<<A>>", and that becomes
// "<". In "<<N<<NAME>>E>>" the inner tag becomes "AM", which forms "<<NAME>>" again, so the result
// is "AM". The self-containing cases show that a value holding its own tag is put in once per
// occurrence and not searched again.
const ReplaceCase replaceCases[] = {
    {"NoTag", "Dear customer", "<<NAME>>", "Ann", "Dear customer"},
    {"Exact", "Dear <<NAME>>,", "<<NAME>>", "Ann", "Dear Ann,"},
    {"LowerAndMixedCase", "<<name>> <<Name>> <<NAME>>", "<<NAME>>", "Ann", "Ann Ann Ann"},
    {"SurroundingCaseKept", "hello <<name>> WORLD", "<<NAME>>", "aNn", "hello aNn WORLD"},
    {"Misspelt", "Dear <<NAEM>>", "<<NAME>>", "Ann", "Dear <<NAEM>>"},
    {"EmptyValueRemovesTag", "a<<NAME>>b", "<<NAME>>", "", "ab"},
    {"FormedWithNeighbours", "<<<A>>A>>", "<<A>>", "<", "<"},
    {"NonAsciiComparedExactly", "<<\xc3\xa4RA>> <<\xc3\x84RA>>", "<<\xc3\x84RA>>", "x",
     "<<\xc3\xa4RA>> x"},
    {"SelfContainingEnds", "<<A>>-<<a>>", "<<A>>", "[<<a>>]", "[<<a>>]-[<<a>>]"},
    {"SelfContainingTwiceEnds", "<<A>>", "<<A>>", "<<A>><<A>>", "<<A>><<A>>"},
    {"ValueFormingTagLater", "<<A>>>", "<<A>>", "<<A>", "<<A>"},
    {"ValueInsideTheTagFormsIt", "<<N<<NAME>>E>>", "<<NAME>>", "AM", "AM"},
    {"RemovalJoinsAShortTag", "AABB", "AB", "", ""},
    {"OneCharacterTag", "xAyA", "A", "", "xy"},
};

class ReplaceFieldTest : public ::testing::TestWithParam<ReplaceCase> {};

// Inputs and expectations are UTF-8 literals, so the non-ASCII cases compare the same characters
// on every compiler.
TEST_P(ReplaceFieldTest, Replaces) {
    const ReplaceCase &c = GetParam();
    EXPECT_EQ(Replace_Field(QString::fromUtf8(c.text), QString::fromUtf8(c.tag),
                            QString::fromUtf8(c.value)),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceFieldTest, ::testing::ValuesIn(replaceCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Only ASCII letters are upper-cased, so "ära" keeps "ä" and the non-ASCII row above needs an
// exact match.
TEST(MergeEngine, TagsUpperCaseAsciiOnly) {
    EXPECT_EQ(Merge_Tag(QStringLiteral("Name")), QStringLiteral("<<NAME>>"));
    EXPECT_EQ(Merge_Tag(QString::fromUtf8("\xc3\xa4ra")), QString::fromUtf8("<<\xc3\xa4RA>>"));
}

// Only a carriage return cuts; a line feed stays in the value.
TEST(MergeEngine, ValueCutAtFirstCarriageReturnOnly) {
    EXPECT_EQ(Merge_Value(QStringLiteral("first\rsecond")), QStringLiteral("first"));
    EXPECT_EQ(Merge_Value(QStringLiteral("\rsecond")), QString());
    EXPECT_EQ(Merge_Value(QStringLiteral("first\nsecond")), QStringLiteral("first\nsecond"));
}

// Field "EmailId" fills `to` and "cc" fills `cc`, whatever their case, and both are used as tags
// too. Each body line is merged alone, so a tag split over two lines stays as written.
// "Ann\rignored" goes in as "Ann" after the cut.
TEST(MergeEngine, MergesRecordIntoEveryText) {
    MergeTexts t;
    t.subject = QStringLiteral("Hello <<name>>");
    t.attachment = QStringLiteral("/files/<<ID>>.pdf");
    t.body = {QStringLiteral("Dear <<NAME>>,"), QStringLiteral("your id is <<ID>>; <<"),
              QStringLiteral("NAME>> is not joined across lines")};
    const QList<MergeField> fields = {{QStringLiteral("EmailId"), QStringLiteral("ann@x.org")},
                                      {QStringLiteral("Name"), QStringLiteral("Ann\rignored")},
                                      {QStringLiteral("ID"), QStringLiteral("42")},
                                      {QStringLiteral("cc"), QStringLiteral("boss@x.org")}};
    Merge_Fields(fields, t);
    EXPECT_EQ(t.subject, QStringLiteral("Hello Ann"));
    EXPECT_EQ(t.attachment, QStringLiteral("/files/42.pdf"));
    EXPECT_EQ(t.body, (QStringList{QStringLiteral("Dear Ann,"), QStringLiteral("your id is 42; <<"),
                                   QStringLiteral("NAME>> is not joined across lines")}));
    EXPECT_EQ(t.to, QStringLiteral("ann@x.org"));
    EXPECT_EQ(t.cc, QStringLiteral("boss@x.org"));
    EXPECT_EQ(t.bcc, QString());
}

TEST(MergeEngine, FieldOrderDecidesNestedTags) {
    // A value holding a later field's tag gets that field's value; an
    // earlier field's tag inside a value stays as written.
    MergeTexts t;
    t.subject = QStringLiteral("<<A>>");
    Merge_Fields({{QStringLiteral("A"), QStringLiteral("<<B>>")},
                  {QStringLiteral("B"), QStringLiteral("b")}},
                 t);
    EXPECT_EQ(t.subject, QStringLiteral("b"));
    t.subject = QStringLiteral("<<B>>");
    Merge_Fields({{QStringLiteral("A"), QStringLiteral("a")},
                  {QStringLiteral("B"), QStringLiteral("<<A>>")}},
                 t);
    EXPECT_EQ(t.subject, QStringLiteral("<<A>>"));
}

// Both fields make the same tag "<<EMAILID>>". The first replaces every occurrence, so the second
// finds none, yet it still sets the address, so `to` ends with the later value.
TEST(MergeEngine, SameTagTwiceFirstReplacesLastSetsAddress) {
    MergeTexts t;
    t.subject = QStringLiteral("<<EMAILID>>");
    Merge_Fields({{QStringLiteral("EMAILID"), QStringLiteral("first@x.org")},
                  {QStringLiteral("emailid"), QStringLiteral("second@x.org")}},
                 t);
    EXPECT_EQ(t.subject, QStringLiteral("first@x.org"));
    EXPECT_EQ(t.to, QStringLiteral("second@x.org"));
}

// With no EmailId or BCC field, `to` and `bcc` keep what the caller put there.
TEST(MergeEngine, MissingSpecialFieldsKeepEarlierOutputs) {
    MergeTexts t;
    t.to = QStringLiteral("kept@x.org");
    t.bcc = QStringLiteral("kept-bcc@x.org");
    t.subject = QStringLiteral("plain");
    Merge_Fields(
        {{QStringLiteral("NAME"), QStringLiteral("Ann")}, {QStringLiteral("CC"), QString()}}, t);
    EXPECT_EQ(t.to, QStringLiteral("kept@x.org"));
    EXPECT_EQ(t.bcc, QStringLiteral("kept-bcc@x.org"));
    EXPECT_EQ(t.cc, QString());
    EXPECT_EQ(t.subject, QStringLiteral("plain"));
}

// Trace: "AAB" matches at 1, giving "abbaa"; that matches at 0, giving "bbaabaa", and so on,
// growing without end under the repeated search. The test checks only that Replace_Field returns a
// non-empty text.
TEST(MergeEngine, ValueThatRegrowsItsTagStillEnds) {
    // "bbaa" never holds "<<AB>>"-like tags itself, but a value of this
    // shape can rebuild a short tag with its neighbours for ever.
    const QString result =
        Replace_Field(QStringLiteral("aab"), QStringLiteral("AB"), QStringLiteral("bbaa"));
    EXPECT_FALSE(result.toUpper().isEmpty());
}

} // namespace

namespace {

// The rule as written, step by step: search the whole upper-cased text from
// the start after every replacement. Returns false when it does not end
// within 200 replacements (far more than any ending case here needs).
bool literalReplace(QString text, const QString &tag, const QString &value, QString &out) {
    // Upper-cases the whole current text each time, so a tag formed across the edge of an inserted
    // value is found just as one inside it.
    for (int i = 0; i < 200; ++i) {
        const qsizetype pos = AsciiUpperCase(text).indexOf(tag);
        if (pos < 0) {
            out = text;
            return true;
        }
        text.replace(pos, tag.size(), value);
    }
    return false;
}

// all(4) gives 1 + 4 + 16 + 64 + 256 = 341 values, and all(3) gives 85 stems. Each stem makes four
// texts with the tag at the end, at the start, after the first character or absent, so 340 texts
// per tag and 115,940 pairs. Pairs where the literal rule passes 200 steps are skipped; over
// 10,000 compared pairs per tag shows the skip does not hide the test.
TEST(MergeEngine, AgreesWithTheLiteralRuleOnEveryEndingInput) {
    // Every text and value of up to five characters over "<>aA" for the tag
    // "<<A>>", and for "A<A" (a letter first, and the tag overlapping
    // itself): wherever the literal rule ends, the engine gives its result.
    const QString alphabet = QStringLiteral("<>aA");
    // Every string over the alphabet of length 0 to maxLen, shortest first, the empty string
    // included.
    auto all = [&](int maxLen) {
        QStringList out{QString()};
        QStringList level{QString()};
        for (int len = 1; len <= maxLen; ++len) {
            QStringList next;
            for (const QString &s : level)
                for (QChar c : alphabet)
                    next << s + c;
            out << next;
            level = next;
        }
        return out;
    };
    const QStringList values = all(4);
    for (const QString &tag : {QStringLiteral("<<A>>"), QStringLiteral("A<A")}) {
        QStringList texts;
        for (const QString &s : all(3))
            texts << s + tag << tag + s << s.left(1) + tag + s.mid(1) << s;
        int compared = 0;
        for (const QString &value : values) {
            for (const QString &text : texts) {
                QString expected;
                if (!literalReplace(text, tag, value, expected))
                    continue;
                // ASSERT stops at the first disagreement, so a broken engine prints one failing
                // text, value and tag and not thousands.
                ASSERT_EQ(Replace_Field(text, tag, value), expected)
                    << qPrintable(text) << " / " << qPrintable(value) << " / " << qPrintable(tag);
                ++compared;
            }
        }
        EXPECT_GT(compared, 10000) << qPrintable(tag);
    }
}

// Fields NAME = "Ann", EMPTY = "", CR = "\rlater", in that order.
struct DefaultCase {
    const char *name;
    const char *text;
    const char *expected;
};

// Traces: "<<EMPTY|a>>b>>" ends the default at the first ">>", leaving "ab>>". "<<<EMPTY|d>>"
// starts the tag at the last "<<" before the bar, so the first "<" stays, giving "<d". The default
// is split off at the first bar only, so "a|b" survives whole. A value cut to nothing by "\r"
// counts as empty.
const DefaultCase defaultCases[] = {
    {"ValueWins", "Dear <<NAME|customer>>,", "Dear Ann,"},
    {"LowerCaseName", "Dear <<name|customer>>,", "Dear Ann,"},
    {"EmptyValueGivesDefault", "Dear <<EMPTY|Dear customer>>", "Dear Dear customer"},
    {"ValueCutToNothingGivesDefault", "<<CR|none>>", "none"},
    {"AbsentFieldGivesDefault", "<<NAEM|friend>>!", "friend!"},
    {"EmptyDefault", "a<<NAEM|>>b", "ab"},
    {"WithoutBarStaysAsWritten", "<<NAEM>> <<NAME>>", "<<NAEM>> Ann"},
    {"SeveralInOneText", "<<EMPTY|x>>-<<NAME|y>>-<<NAEM|z>>", "x-Ann-z"},
    {"DefaultEndsAtFirstClose", "<<EMPTY|a>>b>>", "ab>>"},
    {"InnerOpeningStartsTheTag", "<<<EMPTY|d>>", "<d"},
    {"BarOutsideTagsUntouched", "a | b <<NAME>>", "a | b Ann"},
    {"DefaultMayHoldBar", "<<EMPTY|a|b>>", "a|b"},
};

class DefaultTagTest : public ::testing::TestWithParam<DefaultCase> {};

// The same input goes into subject, attachment and both body lines, so any text the merge skipped
// or handled differently would fail one check.
TEST_P(DefaultTagTest, InSubjectBodyAndAttachmentAlike) {
    const DefaultCase &c = GetParam();
    const QList<MergeField> fields = {{QStringLiteral("Name"), QStringLiteral("Ann")},
                                      {QStringLiteral("Empty"), QString()},
                                      {QStringLiteral("CR"), QStringLiteral("\rlater")}};
    const QString text = QString::fromUtf8(c.text);
    MergeTexts t;
    t.subject = t.attachment = text;
    t.body = {text, text};
    Merge_Fields(fields, t);
    const QString expected = QString::fromUtf8(c.expected);
    EXPECT_EQ(t.subject, expected);
    EXPECT_EQ(t.attachment, expected);
    EXPECT_EQ(t.body, QStringList({expected, expected}));
    // Merge_Text on a single string must give the same result as Merge_Fields on a MergeTexts.
    EXPECT_EQ(Merge_Text(fields, text), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefaultTagTest, ::testing::ValuesIn(defaultCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MergeEngine, DefaultLooksAtTheFirstFieldOfATag) {
    // The first field of a tag replaces every occurrence, so its value decides.
    const QList<MergeField> fields = {{QStringLiteral("A"), QString()},
                                      {QStringLiteral("a"), QStringLiteral("late")}};
    // "a" would give "late", but the empty "A" comes first, so the default "d" is used.
    EXPECT_EQ(Merge_Text(fields, QStringLiteral("<<A|d>>")), QStringLiteral("d"));
}

} // namespace
