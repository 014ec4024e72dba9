/*
 * Tests the header and address helpers: quote stripping, parameter lookup, address parsing,
 * reading, collecting and deleting fields in a list of raw header lines where continuation lines
 * follow their field, the file helpers, and the output side that formats display names, mailboxes
 * and folded lines. Several tests share kHeaders, whose field names differ in case and spacing.
 */
#include "mail/MailUtils.h"
#include "base/Exceptions.h"
#include "mail/message/HeaderFields.h"
#include "mail/message/MailAddress.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Outer blanks are trimmed and matching outer quotes removed repeatedly, so a doubled pair goes
// too; blanks inside the quotes stay, a quote in the middle stays, and a lone quote gives empty
// text.
TEST(MailUtils, StripQuotes) {
    const std::pair<const char *, const char *> cases[] = {
        {"  \"Ann Lee\"  ", "Ann Lee"},
        {"\"\"x\"\"", "x"},
        {"\" a b \"", " a b "},
        {"plain", "plain"},
        {"a\"b", "a\"b"},
        {"\"", ""},
        {"", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(StripQuotes(in), QByteArray(out)) << in;
}

// Names match case-insensitively and only as whole parameter names, never inside "filename" or a
// quoted value; blanks around '=' are allowed, backslash escapes are undone, an unclosed quote
// runs to the end, and starred forms are percent-decoded into UTF-8 with numbered pieces joined in
// order.
TEST(MailUtils, GetParameter) {
    struct Case {
        const char *name;
        const char *value;
        const char *result;
    };
    const Case cases[] = {
        {"boundary", "multipart/mixed; boundary=\"12345678\"", "12345678"},
        {"BOUNDARY", "multipart/mixed;\tBoundary=\"=_a b\";", "=_a b"},
        {"charset", "text/plain; charset=us-ascii; format=x", "us-ascii"},
        {"charset", "text/plain;charset=us-ascii;format=flowed", "us-ascii"},
        {"name", "a;name=b;x=c", "b"},
        {"charset", "text/plain; format=flowed", ""},
        {"name", "attachment; filename=\"a.txt\"", ""}, // "name" inside "filename"
        {"filename", "attachment; filename=\"a.txt\"", "a.txt"},
        {"name", "multipart/mixed; boundary=\"--name=x--\"", ""},
        {"name", "application/pdf; name = \"my \\\"best\\\" file.pdf\"", "my \"best\" file.pdf"},
        {"name", "application/pdf; name=\"unclosed", "unclosed"},
        {"name", "text/plain; name*=utf-8''caf%C3%A9.txt", "caf\xc3\xa9.txt"},
        {"name", "text/plain; name*=iso-8859-1'fr'caf%E9.txt", "caf\xc3\xa9.txt"},
        {"name", "text/plain; name*0=\"long \"; name*1=name.txt", "long name.txt"},
        {"name", "text/plain; name*0*=utf-8''%C3%A9; name*1=.txt", "\xc3\xa9.txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetParameter(c.name, c.value), QByteArray(c.result)) << c.value;
}

// A bare address keeps even its outer blanks; a trailing comment or the text before '<' becomes
// the name, with quotes removed and UTF-8 kept.
TEST(MailUtils, ParseAddress) {
    struct Case {
        const char *text;
        const char *name;
        const char *address;
    };
    const Case cases[] = {
        {"ann@example.com", "", "ann@example.com"},
        {" ann@example.com ", "", " ann@example.com "}, // a bare address is taken as it is
        {"ann@example.com (Ann Lee)", "Ann Lee", "ann@example.com"},
        {"Ann Lee <ann@example.com>", "Ann Lee", "ann@example.com"},
        {"\"Lee, Ann\" <ann@example.com>", "Lee, Ann", "ann@example.com"},
        {"<ann@example.com>", "", "ann@example.com"},
        {"\"a<b\" <x@example.com>", "a<b", "x@example.com"},
        {"J\xc3\xb6rg <j@example.com>", "J\xc3\xb6rg", "j@example.com"},
    };
    for (const Case &c : cases) {
        QByteArray name;
        QByteArray address;
        ParseAddress(c.text, name, address);
        EXPECT_EQ(name, QByteArray(c.name)) << c.text;
        EXPECT_EQ(address, QByteArray(c.address)) << c.text;
    }
    TmsMailAddress target(QByteArray("old@example.com"), QByteArray("Old"));
    // A malformed address throws and leaves the target's name and address as they were; a later
    // valid parse replaces both.
    for (const char *bad : {"Ann <ann@example.com", "Ann >x< y"}) {
        try {
            ParseAddress(bad, target);
            FAIL() << bad;
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Unable to parse email address"));
        }
        EXPECT_EQ(target.Address(), QByteArray("old@example.com"));
        EXPECT_EQ(target.Name(), QByteArray("Old"));
    }
    ParseAddress("New <new@example.com>", target);
    EXPECT_EQ(target.Name(), QByteArray("New"));
    EXPECT_EQ(target.Address(), QByteArray("new@example.com"));
}

// Ends at the first ';', whether or not a blank follows.
TEST(MailUtils, FirstToken) {
    EXPECT_EQ(FirstToken("text/plain; charset=x"), QByteArray("text/plain"));
    EXPECT_EQ(FirstToken("text/html;charset=x"), QByteArray("text/html"));
    EXPECT_EQ(FirstToken("image/png"), QByteArray("image/png"));
    EXPECT_EQ(FirstToken(""), QByteArray(""));
}

// Continuation lines start with a blank or tab and belong to the field above them; "Topic" begins
// with "To" and must never count as a To field.
const QByteArrayList kHeaders = {
    "From: Ann <ann@example.com>",
    "To: \"Lee, Ann\" <ann@example.com>, bob@example.com",
    "Subject: Hello",
    " world",
    "Topic: not an address",
    "subject:Second",
    "CC:carol@example.com,",
    "\tdave@example.com (Dave: the second)",
    "TO : =?UTF-8?Q?J=C3=B6rg?= <joerg_x@example.com>",
    "X-Long: " + QByteArray(300, 'v'),
    "X-Encoded: =?UTF-8?Q?Caf=C3=A9?= au lait_x",
    "X-Empty:",
};

// Only the first match counts, so the later "subject:Second" is ignored; a trailing colon in the
// asked name is allowed, "Hello" and " world" join as they stand, and encoded words are decoded
// while a '_' outside them stays.
TEST(MailUtils, GetHeaderValue) {
    const std::pair<const char *, QByteArray> cases[] = {
        {"Subject", "Hello world"}, // folded
        {"SUBJECT:", "Hello world"},
        {"From", "Ann <ann@example.com>"},
        {"Topic", "not an address"},
        {"X-Long", QByteArray(300, 'v')}, // not cut
        {"X-Encoded", "Caf\xc3\xa9 au lait_x"},
        {"X-Empty", ""},
        {"Missing", ""},
    };
    for (const auto &[name, value] : cases)
        EXPECT_EQ(GetHeaderValue(kHeaders, name), value) << name;
    // No blank after the colon loses nothing.
    EXPECT_EQ(GetHeaderValue({"subject:Hi"}, "Subject"), QByteArray("Hi"));
    // GetRawHeaderValue returns the value with its encoded words left as written.
    EXPECT_EQ(GetHeaderValue({}, "Subject"), QByteArray());
    EXPECT_EQ(GetRawHeaderValue(kHeaders, "X-Encoded"),
              QByteArray("=?UTF-8?Q?Caf=C3=A9?= au lait_x"));
}

// The output list is replaced, not appended to. Every field with the name counts, including "TO
// :"; commas inside quotes or a comment don't split, encoded names are decoded, and a continuation
// line joins its field.
TEST(MailUtils, GetHeaderAddresses) {
    QByteArrayList out{"stale"};
    GetHeaderAddresses(kHeaders, "TO", out);
    EXPECT_EQ(out, (QByteArrayList{"\"Lee, Ann\" <ann@example.com>", "bob@example.com",
                                   "J\xc3\xb6rg <joerg_x@example.com>"}));
    GetHeaderAddresses(kHeaders, "cc", out);
    EXPECT_EQ(out, (QByteArrayList{"carol@example.com", "dave@example.com (Dave: the second)"}));
    GetHeaderAddresses(kHeaders, "Bcc", out);
    EXPECT_TRUE(out.isEmpty());
    // Empty entries between commas stay as empty strings but a trailing comma adds none; a group
    // yields only its members, without the group name or the closing ';', and an empty group
    // yields nothing.
    GetHeaderAddresses(
        {"To: a@x, , b@x,", "To: undisclosed-recipients:;", "To: Team: c@x, \"D, E\" <d@x>;"}, "To",
        out);
    EXPECT_EQ(out, (QByteArrayList{"a@x", "", "b@x", "c@x", "\"D, E\" <d@x>"}));
}

// Each call removes only the first matching field together with its continuation line, so Subject
// and " world" go first and "subject:Second" only on the next call; a missing name or an empty
// list changes nothing.
TEST(MailUtils, DeleteHeader) {
    QByteArrayList headers = kHeaders;
    DeleteHeader(headers, "Subject");
    QByteArrayList expected = kHeaders;
    expected.remove(2, 2);
    EXPECT_EQ(headers, expected);
    DeleteHeader(headers, "subject:");
    expected.remove(3);
    EXPECT_EQ(headers, expected);
    DeleteHeader(headers, "Nothing");
    EXPECT_EQ(headers, expected);
    QByteArrayList none;
    DeleteHeader(none, "To");
    EXPECT_TRUE(none.isEmpty());
}

// The extension decides, case-insensitively and whatever the directory; no extension, an empty one
// after a dot or an unknown one gives application/octet-stream, and the QByteArray overload takes
// a UTF-8 name.
TEST(MailUtils, ContentTypeOfFile) {
    const std::pair<const char *, const char *> cases[] = {
        {"report.pdf", "application/pdf"},
        {"/some/dir/Notes.TXT", "text/plain"},
        {"page.htm", "text/html"},
        {"mail.eml", "message/rfc822"},
        {"photo.jpg", "image/jpeg"},
        {"README", "application/octet-stream"},
        {"Makefile", "application/octet-stream"},
        {"archive.qqqzzz", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto &[file, type] : cases)
        EXPECT_EQ(ContentTypeOfFile(QString::fromUtf8(file)), QByteArray(type)) << file;
    EXPECT_EQ(ContentTypeOfFile(QByteArray("caf\xc3\xa9.pdf")), QByteArray("application/pdf"));
}

TEST(MailUtils, SaveLinesToFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QFile(path).open(QIODevice::WriteOnly); // overwritten, not appended to
    // Each line, empty and last ones included, is followed by CRLF, and a QStringList is written
    // as UTF-8; a path in a missing directory throws EFCreateError.
    SaveLinesToFile(QByteArrayList{"one", "", "three"}, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("one\r\n\r\nthree\r\n"));
    file.close();
    SaveLinesToFile(QStringList{QStringLiteral("caf\u00e9")}, path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("caf\xc3\xa9\r\n"));
    EXPECT_THROW(SaveLinesToFile(QByteArrayList{"x"}, dir.filePath(QStringLiteral("no/such/f"))),
                 EFCreateError);
}

// Values from merged data must never start a header or end the header block.
TEST(MailUtils, HostileValuesCannotInjectHeaders) {
    // Each value holds CRLF, LF, a bare CR, an empty line, a folded continuation or a zero byte:
    // HeaderSafeText must drop those while keeping the leading text, FoldHeaderLine must keep the
    // field on one line, and FormatMailbox must give one line even with a break in the address.
    const QByteArray hostile[] = {
        "Hi\r\nBcc: victim@example.com",  "Hi\nBcc: victim@example.com",
        "Hi\rBcc: victim@example.com",    "Hi\r\n\r\nforged body",
        "Hi\r\n Bcc: folded@example.com", QByteArray("Hi\0Bcc: x", 9),
    };
    for (const QByteArray &value : hostile) {
        const QByteArray safe = HeaderSafeText(value);
        EXPECT_FALSE(safe.contains('\r') || safe.contains('\n') || safe.contains('\0'));
        EXPECT_TRUE(safe.startsWith("Hi")) << safe.constData();
        const QByteArrayList lines = FoldHeaderLine("Subject: " + value);
        EXPECT_EQ(lines.size(), 1);
        for (const QByteArray &line : lines)
            EXPECT_FALSE(line.contains('\r') || line.contains('\n'));
        const QByteArray mailbox = FormatMailbox(value, "a@example.com\r\nBcc: x@y", "US-ASCII");
        EXPECT_FALSE(mailbox.contains('\r') || mailbox.contains('\n'));
    }
}

// Folding breaks only before a blank, which then starts the continuation line, so joining the
// pieces with nothing restores the line; each piece stays within 78 characters and none is blank.
TEST(MailUtils, FoldHeaderLine) {
    QByteArray words;
    for (int i = 0; i < 40; ++i)
        words += "word" + QByteArray::number(i) + ' ';
    const QByteArray line = "Subject: " + words.trimmed();
    const QByteArrayList folded = FoldHeaderLine(line);
    EXPECT_GT(folded.size(), 1);
    for (qsizetype i = 0; i < folded.size(); ++i) {
        EXPECT_LE(folded[i].size(), 78);
        if (i > 0) {
            EXPECT_EQ(folded[i][0], ' '); // a continuation line
        }
        EXPECT_FALSE(folded[i].trimmed().isEmpty());
    }
    EXPECT_EQ(folded.join(QByteArray()), line); // unfolding gives it back

    EXPECT_EQ(FoldHeaderLine("To: short"), (QByteArrayList{"To: short"}));
    // A word longer than the line stays whole; the name is never left alone.
    const QByteArray longWord(100, 'x');
    EXPECT_EQ(FoldHeaderLine("X-Id: " + longWord + " tail"),
              (QByteArrayList{"X-Id: " + longWord, " tail"}));
    EXPECT_EQ(FoldHeaderLine("X-Id: " + longWord), (QByteArrayList{"X-Id: " + longWord}));
    // Trailing blanks never make a blank continuation line.
    EXPECT_EQ(FoldHeaderLine("X: " + QByteArray(80, 'a') + "   "),
              (QByteArrayList{"X: " + QByteArray(80, 'a') + "   "}));
}

// Plain words stay bare, a comma or period brings quotes with quote marks and backslashes escaped,
// and 8-bit names become a Q word in the preferred charset when it holds them, UTF-8 otherwise; an
// empty name gives an empty result and a mailbox of just the bracketed address.
TEST(MailUtils, DisplayNames) {
    const std::tuple<const char *, const char *, const char *> cases[] = {
        {"Ann Lee", "US-ASCII", "Ann Lee"},
        {"Lee, Ann", "US-ASCII", "\"Lee, Ann\""},
        {"J. Doe", "US-ASCII", "\"J. Doe\""},
        {"say \"hi\" \\o/", "US-ASCII", "\"say \\\"hi\\\" \\\\o/\""},
        {"J\xc3\xb6rg", "ISO-8859-1", "=?ISO-8859-1?Q?J=F6rg?="},
        {"J\xc3\xb6rg", "US-ASCII", "=?UTF-8?Q?J=C3=B6rg?="},
        {"", "US-ASCII", ""},
    };
    for (const auto &[name, charset, shown] : cases)
        EXPECT_EQ(FormatDisplayName(name, charset), QByteArray(shown)) << name;
    EXPECT_EQ(FormatMailbox("", "a@x", "US-ASCII"), QByteArray("<a@x>"));
    EXPECT_EQ(FormatMailbox("Lee, Ann", "a@x", "US-ASCII"), QByteArray("\"Lee, Ann\" <a@x>"));
}

} // namespace
