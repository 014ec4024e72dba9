/*
 * Checks the header encoded-word codec: decoding raw header values into UTF-8, decoding a single Q
 * word, encoding values into words under a preferred charset, and the charset helpers behind them.
 * Parameterised suites hold the decode and encode tables; each encode case also checks that the
 * output is one printable ASCII line and decodes back to its input.
 */
#include "mail/coding/EncodedWords.h"
#include "mail/coding/Charsets.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

namespace {

// One decode row: the raw header value and the UTF-8 text it must decode to.
struct DecodeCase {
    const char *value;
    const char *utf8;
};

class HeaderWords : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HeaderWords, DecodeToUtf8) {
    EXPECT_EQ(DecodeHeaderWords(GetParam().value), QByteArray(GetParam().utf8)) << GetParam().value;
}

// The unknown-charset rows show the rule for an unrecognised charset: decoded bytes that are valid
// UTF-8 are kept, others are read as ISO-8859-1, as with raw 8-bit plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderWords,
    ::testing::Values(DecodeCase{"=?iso-8859-1?Q?Caf=E9_au_lait?=", "Caf\xc3\xa9 au lait"},
                      // The blank after a word, before plain text, stays.
                      DecodeCase{"=?UTF-8?Q?Caf=C3=A9?= au lait", "Caf\xc3\xa9 au lait"},
                      DecodeCase{"Re: =?UTF-8?Q?Caf=C3=A9?=", "Re: Caf\xc3\xa9"},
                      // Only white space between two adjacent words vanishes (RFC 2047 6.2).
                      DecodeCase{"=?UTF-8?Q?a?= =?UTF-8?Q?b?=", "ab"},
                      DecodeCase{"=?UTF-8?Q?a?=\t  =?ISO-8859-1?Q?b?=", "ab"},
                      DecodeCase{"=?UTF-8?Q?a?= x =?UTF-8?Q?b?=", "a x b"},
                      // "_" is a blank only inside a Q word.
                      DecodeCase{"=?UTF-8?Q?J=C3=B6rg_M?= <john_doe@example.com>",
                                 "J\xc3\xb6rg M <john_doe@example.com>"},
                      DecodeCase{"=?UTF-8?B?X18=?= a_b", "__ a_b"},
                      DecodeCase{"=?UTF-8?B?w6k=?=", "\xc3\xa9"},
                      DecodeCase{"=?utf-8?b?w6k?=", "\xc3\xa9"}, // no padding
                      // A character split across two words.
                      DecodeCase{"=?UTF-8?Q?=C3?= =?UTF-8?Q?=A9?=", "\xc3\xa9"},
                      DecodeCase{"=?UTF-8?Q?=3D=3F?=", "=?"},
                      DecodeCase{"=?windows-1252?Q?=80?=", "\xe2\x82\xac"},
                      DecodeCase{"=?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?=",
                                 "\xe3\x81\xa6\xe3\x81\x99\xe3\x81\xa8"},
                      DecodeCase{"=?UTF-8*en?Q?hi?=", "hi"}, // RFC 2231 language
                      DecodeCase{"=?x-unknown?Q?=C3=A9?=", "\xc3\xa9"},
                      DecodeCase{"=?x-unknown?Q?=E9?=", "\xc3\xa9"},
                      // What is not a complete, decodable word stays as it is.
                      DecodeCase{"x=?us-ascii?Q?abc", "x=?us-ascii?Q?abc"},
                      DecodeCase{"Is 1+1=? Yes", "Is 1+1=? Yes"},
                      DecodeCase{"=?UTF-8?X?abc?=", "=?UTF-8?X?abc?="},
                      DecodeCase{"=?UTF-8?B?a*b?=", "=?UTF-8?B?a*b?="},
                      DecodeCase{"=?UTF-8?Q?a b?=", "=?UTF-8?Q?a b?="},
                      // Raw 8-bit plain text that is not UTF-8 is read as ISO-8859-1.
                      DecodeCase{"Caf\xe9", "Caf\xc3\xa9"}, DecodeCase{"", ""}));

// '_' becomes a blank, =3D an '=', lowercase hex is accepted and yields the raw byte without
// charset conversion, and =G1, not a hex pair, is left as written.
TEST(HeaderWords, DecodeQWord) {
    EXPECT_EQ(DecodeQWord("a_b=3Dc=e9=G1"), QByteArray("a b=c\xe9=G1"));
}

// Plain ASCII and empty text stay as they are; only the ISO-2022-JP escape text is wrapped into a
// B word, which decodes to UTF-8.
TEST(HeaderWords, EncodeHeaderWordOnlyTouchesIso2022Text) {
    EXPECT_EQ(EncodeHeaderWord("Hello"), QByteArray("Hello"));
    EXPECT_EQ(EncodeHeaderWord(""), QByteArray(""));
    const QByteArray jis = "\x1b$B$F$9$H\x1b(B";
    EXPECT_EQ(EncodeHeaderWord(jis), QByteArray("=?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?="));
    EXPECT_EQ(DecodeHeaderWords(EncodeHeaderWord(jis)),
              QByteArray("\xe3\x81\xa6\xe3\x81\x99\xe3\x81\xa8"));
}

// One encode row: the text in UTF-8, the preferred charset passed in, and the charset the call
// must report back.
struct EncodeCase {
    QByteArray text;
    const char *preferred;
    const char *charset; // "" when the text stays as it is
};

class EncodeWords : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeWords, WritesTheCharsetActuallyUsedAndDecodesBack) {
    const EncodeCase &c = GetParam();
    // Starting from a non-empty value shows the call writes the charset even when it reports none
    // used.
    QByteArray used = "unset";
    const QByteArray encoded = EncodeHeaderWords(c.text, c.preferred, &used);
    EXPECT_EQ(used, QByteArray(c.charset));
    EXPECT_FALSE(encoded.contains('\r') || encoded.contains('\n'));
    for (const char ch : encoded)
        EXPECT_TRUE(ch >= 32 && ch < 127) << int(ch);
    if (used.isEmpty()) {
        EXPECT_EQ(encoded, c.text);
        return;
    }
    // Encoded output is blank-separated words only, each at most 66 characters and naming the
    // charset it reports.
    for (const QByteArray &word : encoded.split(' ')) {
        EXPECT_LE(word.size(), 66);
        EXPECT_TRUE(word.startsWith(QByteArray(QByteArray("=?") + used + "?"))) << word.constData();
    }
    EXPECT_EQ(DecodeHeaderWords(encoded), c.text);
}

const QByteArray kCyrillic =
    QByteArray("\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 ").repeated(20);

// A preferred charset is kept, upper-cased, when it holds the text and replaced by UTF-8 when not;
// ASCII with '_', '?', parentheses and quotes stays plain, while text holding something shaped
// like an encoded word is itself encoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, EncodeWords,
    ::testing::Values(EncodeCase{"Plain subject", "US-ASCII", ""},
                      EncodeCase{"Caf\xc3\xa9 au lait", "ISO-8859-1", "ISO-8859-1"},
                      EncodeCase{"Caf\xc3\xa9 au lait", "US-ASCII", "UTF-8"},
                      EncodeCase{"Euro \xe2\x82\xac", "ISO-8859-1", "UTF-8"},
                      EncodeCase{"J\xc3\xb6rg", "utf-8", "UTF-8"},
                      EncodeCase{kCyrillic.trimmed(), "UTF-8", "UTF-8"},
                      EncodeCase{QByteArray("\xc3\xa9").repeated(100), "ISO-8859-1", "ISO-8859-1"},
                      EncodeCase{"x =?UTF-8?Q?a?= y", "US-ASCII", "US-ASCII"},
                      EncodeCase{"a_b? (c) \"d\"", "UTF-8", ""}));

// A CRLF, or two of them, becomes a single blank in plain and in encoded output alike.
TEST(HeaderWords, LineBreaksInAValueNeverSurvive) {
    const QByteArray encoded = EncodeHeaderWords("Hi\r\nBcc: evil@example.com", "US-ASCII");
    EXPECT_EQ(encoded, QByteArray("Hi Bcc: evil@example.com"));
    const QByteArray encoded8 = EncodeHeaderWords("H\xc3\xa9\r\n\r\nbody", "UTF-8");
    EXPECT_FALSE(encoded8.contains('\r') || encoded8.contains('\n'));
    EXPECT_EQ(DecodeHeaderWords(encoded8), QByteArray("H\xc3\xa9 body"));
}

// BestCharset keeps the preferred charset, upper-cased and with the latin1 alias mapped, whenever
// it can hold the text, and falls back to UTF-8. Utf8ToCharset returns false and leaves the output
// untouched for text the charset can't hold or an unknown charset.
TEST(Charsets, ChoiceAndConversion) {
    EXPECT_EQ(BestCharset("abc", "US-ASCII"), QByteArray("US-ASCII"));
    EXPECT_EQ(BestCharset("abc", "iso-8859-1"), QByteArray("ISO-8859-1"));
    EXPECT_EQ(BestCharset("\xc3\xa9", "us-ascii"), QByteArray("UTF-8"));
    EXPECT_EQ(BestCharset("\xc3\xa9", "latin1"), QByteArray("ISO-8859-1"));
    EXPECT_EQ(BestCharset("\xe2\x82\xac", "ISO-8859-1"), QByteArray("UTF-8"));
    EXPECT_EQ(BestCharset("abc", "UTF-8"), QByteArray("UTF-8"));

    QByteArray out = "untouched";
    EXPECT_FALSE(Utf8ToCharset("\xe2\x82\xac", "ISO-8859-1", out));
    EXPECT_FALSE(Utf8ToCharset("\xc3\xa9", "US-ASCII", out));
    EXPECT_FALSE(Utf8ToCharset("a", "x-bogus", out));
    EXPECT_EQ(out, QByteArray("untouched"));
    EXPECT_TRUE(Utf8ToCharset("Caf\xc3\xa9", "ISO-8859-1", out));
    EXPECT_EQ(out, QByteArray("Caf\xe9"));
    EXPECT_TRUE(Utf8ToCharset("\xe2\x82\xac", "windows-1252", out));
    EXPECT_EQ(out, QByteArray("\x80"));

    // Bytes not valid in the declared US-ASCII or UTF-8 are read as ISO-8859-1, while valid UTF-8
    // under a US-ASCII label is kept as it is.
    EXPECT_EQ(CharsetToUtf8("Caf\xe9", "iso-8859-1"), QByteArray("Caf\xc3\xa9"));
    EXPECT_EQ(CharsetToUtf8("Caf\xe9", "us-ascii"), QByteArray("Caf\xc3\xa9"));
    EXPECT_EQ(CharsetToUtf8("Caf\xc3\xa9", "us-ascii"), QByteArray("Caf\xc3\xa9"));
    EXPECT_EQ(CharsetToUtf8("\xe9t\xe9", "utf-8"), QByteArray("\xc3\xa9t\xc3\xa9"));
    EXPECT_EQ(CharsetToUtf8("\xe4", "koi8-r"), QByteArray("\xd0\x94"));

    // Incomplete or ill-formed sequences, stray 8-bit bytes and a lead byte followed by ASCII are
    // all rejected.
    EXPECT_TRUE(IsValidUtf8("Caf\xc3\xa9"));
    for (const char *bad :
         {"\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\xe9t"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

} // namespace
