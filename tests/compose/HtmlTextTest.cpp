/*
 * Checks two conversions against fixed cases. Merge_Html fills <<TAG>> placeholders in an HTML or
 * Markdown body from merge fields and escapes each value for the spot it lands in.
 * HtmlText::IsSafeUrl decides which targets may start a link. HtmlText::ToPlain renders HTML as
 * the text a reader sees. Each parameterised suite names its cases after their name field, so a
 * failure points to the case.
 */
#include "compose/HtmlText.h"
#include "ComposeTestPrint.h"
#include "compose/RichMessage.h"

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// One record shared by every Merge_Html case. The tags are in capitals while the field names are
// mixed case, and each tag still finds its field, so the lookup does not depend on case. NAEM
// matches no field.
const QList<MergeField> &HostileFields() {
    static const QList<MergeField> fields = {{U("Name"), U("<script>alert(1)</script>")},
                                             {U("Amp"), U("Tom & \"Jerry\" 's")},
                                             {U("Url"), U("javascript:alert(1)")},
                                             {U("Sly"), U(" JaVa\tScRiPt:alert(1)")},
                                             {U("Safe"), U("https://e.com/?a=1&b=2")},
                                             {U("Ref"), U("a\"b c")},
                                             {U("Empty"), U("")},
                                             {U("Md"), U("[click](javascript:alert(1)) *em* <b>")},
                                             {U("Mail"), U("a+b@e.com")}};
    return fields;
}

struct HtmlCase {
    const char *name;
    const char *source;
    const char *expected;
};

// Each expected string shows the escape that spot needs. In text and quoted attributes Amp becomes
// entities, such as & to &amp; and ' to &#39;. A value that starts a href or src with an unsafe
// scheme becomes # as a whole, even with a tab and mixed case. Inside a URL the value is
// percent-encoded as one component: after /u/, Url becomes javascript%3Aalert%281%29, and in
// mailto: Mail keeps its @ before ? but not after it. In a tag, Ref's quote and space become &#34;
// and &#32;.
const HtmlCase htmlCases[] = {
    {"Text", "<p><<NAME>></p>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"},
    {"QuotedAttribute", "<a title=\"<<AMP>>\">",
     "<a title=\"Tom &amp; &quot;Jerry&quot; &#39;s\">"},
    {"SingleQuotedAttribute", "<a title='<<AMP>>'>",
     "<a title='Tom &amp; &quot;Jerry&quot; &#39;s'>"},
    {"UnsafeUrlStartingHref", "<a href=\"<<URL>>\">x</a>", "<a href=\"#\">x</a>"},
    {"DisguisedSchemeStartingHref", "<a href=\" <<SLY>>\">x</a>", "<a href=\" #\">x</a>"},
    {"UnsafeUrlStartingSrc", "<img src='<<URL>>'>", "<img src='#'>"},
    {"ValueInsideAUrlIsOneComponent", "<a href=\"https://e.com/u/<<URL>>?n=<<AMP>>\">",
     "<a href=\"https://e.com/u/javascript%3Aalert%281%29?n=Tom%20%26%20%22Jerry%22%20%27s\">"},
    {"AddressAfterMailtoKeepsItsAt", "<a href=\"mailto:<<MAIL>>?subject=<<MAIL>>\">",
     "<a href=\"mailto:a%2Bb@e.com?subject=a%2Bb%40e.com\">"},
    {"SafeUrl", "<a href=\"<<SAFE>>\">", "<a href=\"https://e.com/?a=1&amp;b=2\">"},
    {"UnquotedValueStaysOneValue", "<a href=x<<REF>>>", "<a href=xa%22b%20c>"},
    {"InsideATagName", "<p <<REF>>>", "<p a&#34;b&#32;c>"},
    {"TitleOfOtherAttributeNotAUrl", "<a title=\"<<URL>>\">", "<a title=\"javascript:alert(1)\">"},
    {"UnknownTagShownAsWritten", "<p><<NAEM>></p>", "<p>&lt;&lt;NAEM&gt;&gt;</p>"},
    {"Default", "<p><<EMPTY|Dear customer>>, <<AMP|x>></p>",
     "<p>Dear customer, Tom &amp; &quot;Jerry&quot; &#39;s</p>"},
    {"Script", "<script>var a=\"<<NAME>>\";</script>",
     "<script>var a=\"&lt;script&gt;alert(1)&lt;/script&gt;\";</script>"},
    {"Comment", "<!-- <<REF>> --><p><<REF>></p>", "<!-- a&quot;b c --><p>a&quot;b c</p>"},
    {"LessThanBeforeATagStaysText", "<<<NAME>>", "<&lt;script&gt;alert(1)&lt;/script&gt;"},
};

class MergeHtmlTest : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(MergeHtmlTest, EscapesForWhereTheValueLands) {
    const HtmlCase &c = GetParam();
    EXPECT_EQ(Merge_Html(U(c.source), BodyFormat::Html, HostileFields()), U(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, MergeHtmlTest, ::testing::ValuesIn(htmlCases),
                         [](const auto &info) { return std::string(info.param.name); });

// In a Markdown body a value's brackets, stars and angle brackets stay literal, so Md gives no
// link and no em element. A value that is the whole link and has a javascript scheme still becomes
// #.
TEST(MergeHtml, MarkdownValuesNeverBecomeMarkup) {
    const QString html = Merge_Html(
        U("# Hi <<NAME>>\n\n**<<MD>>** [a](<<URL>>) [b](https://e.com/<<REF>>) `<<AMP>>`\n\n"
          "<<EMPTY|*friend*>> <<NAEM>>"),
        BodyFormat::Markdown, HostileFields());
    EXPECT_TRUE(html.contains(U("<h1>Hi &lt;script&gt;alert(1)&lt;/script&gt;</h1>")))
        << qPrintable(html);
    EXPECT_TRUE(html.contains(U("<strong>[click](javascript:alert(1)) *em* &lt;b&gt;</strong>")))
        << qPrintable(html);
    EXPECT_TRUE(html.contains(U("<a href=\"#\">a</a>"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(U("<a href=\"https://e.com/a%22b%20c\">b</a>"))) << qPrintable(html);
    EXPECT_TRUE(html.contains(U("<code>Tom &amp; &quot;Jerry&quot; &#39;s</code>")))
        << qPrintable(html);
    // A default is the author's own Markdown; an unknown tag shows as written.
    EXPECT_TRUE(html.contains(U("<em>friend</em> &lt;&lt;NAEM&gt;&gt;"))) << qPrintable(html);
    EXPECT_FALSE(html.contains(U("<script"))) << qPrintable(html);
    EXPECT_FALSE(html.contains(U("<em>em</em>"))) << qPrintable(html);
}

// Source text shaped like the merge's own slot markers, in lower or upper case, passes through
// unchanged, and only the real tag A is replaced.
TEST(MergeHtml, SourceHoldingTheMarkerTextIsNotConfused) {
    const QList<MergeField> fields = {{U("A"), U("v")}};
    EXPECT_EQ(Merge_Html(U("<p>0mrgslot0x <<A>> 0MRGSLOTQ1x</p>"), BodyFormat::Html, fields),
              U("<p>0mrgslot0x v 0MRGSLOTQ1x</p>"));
}

// A target with no scheme is safe, and a colon after / or ? is not a scheme, so /a:b passes. Case,
// a leading space, a control byte or a newline inside the scheme do not get javascript through.
TEST(IsSafeUrl, SchemesAllowedAtTheStartOfALink) {
    for (const char *safe : {"https://e.com", "HTTP://e.com", "mailto:a@b.c", "tel:+1", "cid:x",
                             "page.html", "/a:b", "?q=a:b", "#top", ""})
        EXPECT_TRUE(HtmlText::IsSafeUrl(U(safe))) << safe;
    for (const char *unsafe :
         {"javascript:x", "JavaScript:x", " java\nscript:x", "\x01javascript:x", "data:text/html,x",
          "vbscript:x", "file:///etc/passwd"})
        EXPECT_FALSE(HtmlText::IsSafeUrl(U(unsafe))) << unsafe;
}

struct PlainCase {
    const char *name;
    const char *html;
    const char *expected;
};

// The layout rules: paragraphs and headings are split by a blank line and br by one newline,
// blanks collapse, list items count from start, and nested items indent two spaces. A link shows
// its text, then its URL in angle brackets. The URL is left out when the text repeats it and for
// anchor, local, cid or javascript targets. Head, style and script are dropped, and an unknown
// entity stays as written.
const PlainCase plainCases[] = {
    {"Paragraphs", "<p>One</p>\n<p>Two<br>Three</p>", "One\n\nTwo\nThree"},
    {"BlanksCollapsed", "<p>a\n   b\t c</p>", "a b c"},
    {"Bullets", "<ul>\n<li>a</li>\n<li>b</li>\n</ul>", "* a\n* b"},
    {"Numbers", "<ol start=\"3\"><li>a</li><li>b</li></ol>", "3. a\n4. b"},
    {"NestedList", "<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>", "* a\n  * b\n* c"},
    {"ListBetweenParagraphs", "<p>x</p><ul><li>a</li></ul><p>y</p>", "x\n\n* a\n\ny"},
    {"LinkTextThenUrl", "<p>See <a href=\"https://e.com/x?a=1&amp;b=2\">our site</a>.</p>",
     "See our site <https://e.com/x?a=1&b=2>."},
    {"LinkShowingItsUrl", "<a href=\"https://e.com\">https://e.com</a>", "https://e.com"},
    {"MailtoShowingTheAddress", "<a href=\"mailto:a@b.c\">a@b.c</a>", "a@b.c"},
    {"AnchorLink", "<a href=\"#top\">Top</a>", "Top"},
    {"LocalTargetsNeverShown",
     "<a href=\"/home/ann/p.html\">a</a> <a href=\"p.html\">b</a> <a href=\"file:///x\">c</a> "
     "<a href=\"C:\\x\">d</a> <a href=\"cid:i1\">e</a> <a href=\"javascript:x()\">f</a>",
     "a b c d e f"},
    {"HiddenParts",
     "<html><head><title>T</title><style>p{color:red}</style></head><body><script>x()</script>"
     "<p>Hi &amp; bye&nbsp;now &#8364;&#x41; &bogus;</p></body></html>",
     "Hi & bye\xc2\xa0now \xe2\x82\xac"
     "A &bogus;"},
    {"Preformatted", "<pre>a\n  b</pre><p>c</p>", "a\n  b\n\nc"},
    {"ImageAltText", "<p><img src=\"x.png\" alt=\"Logo\"> Co</p>", "Logo Co"},
    {"TableCells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a  b\nc"},
    {"Headings", "<h1>T</h1><p>x</p>", "T\n\nx"},
    {"TextOutsideTags", "a < b > c", "a < b > c"},
};

class ToPlainTest : public ::testing::TestWithParam<PlainCase> {};

TEST_P(ToPlainTest, RendersWhatAReaderSees) {
    const PlainCase &c = GetParam();
    EXPECT_EQ(HtmlText::ToPlain(U(c.html)), U(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, ToPlainTest, ::testing::ValuesIn(plainCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
