#include "MessageTestUtil.h"

#include "base/Exceptions.h"
#include "mail/MailExceptions.h"
#include "mail/coding/Flowed.h"
#include "mail/coding/QuotedPrintable.h"

#include <QBuffer>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using MessageTest::bodyBlock;
using MessageTest::headerBlock;

namespace {

// Date and Message-ID change on every encoding, so they are removed to let a fixed header list be
// compared exactly; the list is taken by value, so the caller's copy is untouched.
QByteArrayList withoutDateAndId(QByteArrayList header) {
    header.removeIf([](const QByteArray &line) {
        return line.startsWith("Date: ") || line.startsWith("Message-ID: ");
    });
    return header;
}

// Builds an attachment from a file name and raw bytes, and moves ownership of it into the
// message's attachment list.
void addItem(TmsMessage &message, const QByteArray &name, const QByteArray &data) {
    auto item = std::make_unique<TmsAttItem>();
    item->setFileName(name);
    item->setData(data);
    message.Attachments().AddItem(std::move(item));
}

// The expected From and To lines show the encoder's padded column after the name, and
// Return-Receipt-To repeats the sender address once a receipt is asked for; a pure ASCII body is
// labelled us-ascii and sent 7bit.
TEST(MessageEncoder, PlainMessageLayout) {
    TmsMessage message;
    MessageTest::fill(message, {"Hello Bob,", "bye"});
    message.setSubject("Greetings");
    message.setReturnReceipt(true);
    const QByteArray text = EncodeMessage(message);
    EXPECT_EQ(withoutDateAndId(headerBlock(text)),
              QByteArrayList({"From:     Ann Lee <ann@example.com>", "To:        <bob@example.com>",
                              "Return-Receipt-To: <ann@example.com>", "Subject: Greetings",
                              "Mime-Version: 1.0", "Content-Type: text/plain; charset=\"us-ascii\"",
                              "Content-Transfer-Encoding: 7bit"}));
    EXPECT_EQ(bodyBlock(text), QByteArrayList({"Hello Bob,", "bye"}));
}

// The regex asks for a weekday, a two-digit day, a month abbreviation, a four-digit year, a time
// and a signed four-digit zone offset, with nothing before or after.
TEST(MessageEncoder, DateAndUniqueMessageIdOnEveryMessage) {
    TmsMessage message;
    MessageTest::fill(message);
    const QByteArrayList first = headerBlock(EncodeMessage(message));
    const QByteArrayList second = headerBlock(EncodeMessage(message));
    const QRegularExpression date(QStringLiteral(
        R"(^Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}$)"));
    QByteArrayList ids;
    // ids is gathered across both encodings, so its size of 2 also proves that each header has
    // exactly one Message-ID line.
    for (const QByteArrayList &header : {first, second}) {
        int dates = 0;
        for (const QByteArray &line : header) {
            if (line.startsWith("Date:")) {
                ++dates;
                EXPECT_TRUE(date.match(QString::fromLatin1(line)).hasMatch()) << line.toStdString();
            }
            if (line.startsWith("Message-ID:"))
                ids.append(line);
        }
        EXPECT_EQ(dates, 1);
    }
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]);
    // The generated Message-ID ends with the sender's domain.
    EXPECT_TRUE(ids[0].endsWith("@example.com>"));

    // A Date among the custom headers takes the place of the generated one.
    message.Headers().append("Date: Thu, 01 Jan 2026 00:00:00 +0000");
    // With a custom Date present, the count stays at one instead of becoming two.
    int dates = 0;
    for (const QByteArray &line : headerBlock(EncodeMessage(message)))
        dates += line.startsWith("Date:");
    EXPECT_EQ(dates, 1);
}

TEST(MessageEncoder, AddressHeaders) {
    TmsMessage message;
    MessageTest::fill(message);
    message.Sender().setName("Dr. Ann Lee");
    // The name is passed already in quotes, and the expected line shows it is sent as given rather
    // than quoted a second time.
    message.Recipients().AddAddress("carol@example.com", "\"Carol, the Great\"");
    message.CC().AddAddress("dave@example.com", "Dave");
    message.BCC().AddAddress("hidden@example.com");
    const QByteArray text = EncodeMessage(message);
    const QByteArrayList header = headerBlock(text);
    // A name with a dot gets quoted, a second To address folds onto a continuation line after a
    // trailing comma, and CC follows To.
    EXPECT_EQ(header.mid(0, 4),
              QByteArrayList({"From:     \"Dr. Ann Lee\" <ann@example.com>",
                              "To:        <bob@example.com>,",
                              "          \"Carol, the Great\" <carol@example.com>",
                              "CC:       Dave <dave@example.com>"}));
    EXPECT_FALSE(text.contains("hidden@example.com"));

    // A message whose only recipients are BCC gets no To, CC or BCC line at all.
    TmsMessage bccOnly;
    bccOnly.Sender().setAddress("ann@example.com");
    bccOnly.BCC().AddAddress("hidden@example.com");
    for (const QByteArray &line : headerBlock(EncodeMessage(bccOnly)))
        EXPECT_FALSE(line.startsWith("To:") || line.startsWith("CC:") || line.startsWith("BCC:"))
            << line.toStdString();
}

TEST(MessageEncoder, PriorityAndCustomHeaders) {
    // ptNormal maps to nullptr, meaning that no X-Priority line is expected for it.
    const std::pair<TPriority, const char *> priorities[] = {
        {ptLow, "X-Priority: 5"}, {ptHigh, "X-Priority: 1"}, {ptNormal, nullptr}};
    for (const auto &[priority, line] : priorities) {
        TmsMessage message;
        MessageTest::fill(message);
        message.setPriority(priority);
        message.setSubject("S");
        // The custom Subject is dropped in favour of setSubject, and the line starting with a
        // blank is a continuation that gets joined onto X-Test with a single space.
        message.setHeaders({"Subject: custom subject is dropped", "X-Test: kept", " folded on"});
        const QByteArrayList header = withoutDateAndId(headerBlock(EncodeMessage(message)));
        QByteArrayList expected = {"From:     Ann Lee <ann@example.com>",
                                   "To:        <bob@example.com>"};
        if (line)
            expected.append(line);
        // Custom headers follow the priority line and come before Subject and Mime-Version.
        expected += QByteArrayList{"X-Test: kept folded on", "Subject: S", "Mime-Version: 1.0"};
        EXPECT_EQ(header.mid(0, expected.size()), expected);
    }
    TmsMessage bad;
    MessageTest::fill(bad);
    // A custom header with no name and colon makes EncodeMessage throw EMessageError rather than
    // send the line.
    bad.setHeaders({"not a header line"});
    EXPECT_THROW(EncodeMessage(bad), EMessageError);
}

// Values from merged data must never add a header or end the header block.
TEST(MessageEncoder, HostileValuesCannotInjectHeaders) {
    // Each value carries CR, LF, CRLF, a blank-line sequence or an embedded NUL; the last one is
    // built with an explicit length so that the NUL is kept, since a plain C-string conversion
    // would stop there.
    const QByteArray hostile[] = {"x\r\nBcc: evil@example.com", "x\nBcc: evil@example.com",
                                  "x\rBcc: evil@example.com",   "x\r\n\r\nbody start",
                                  "x\n\nBcc: evil@example.com", QByteArray("x\0\nBcc: e@x", 12)};
    for (const QByteArray &value : hostile) {
        SCOPED_TRACE(value.toStdString());
        TmsMessage message;
        MessageTest::fill(message, {"Body"});
        // The same value goes into the subject, the sender name, the recipient address and name, a
        // CC name, a custom header value and an attachment file name.
        message.setSubject(value);
        message.Sender().setName(value);
        message.Recipients().AddAddress("bob@example.com" + value, value);
        message.CC().AddAddress("carol@example.com", value);
        message.setHeaders({"X-Data: " + value});
        addItem(message, "file" + value + ".pdf", "data");
        const QByteArray text = EncodeMessage(message);
        // The first CRLF CRLF ends the header block, and a positive index proves that there is a
        // header before it.
        const qsizetype end = text.indexOf("\r\n\r\n");
        ASSERT_GT(end, 0);
        QSet<QByteArray> names;
        // Lines are split at LF and one trailing CR is removed; any CR or NUL left inside a line
        // counts as a stray byte. Continuation lines are skipped, and each remaining line adds its
        // lowercased field name to the set.
        for (const QByteArray &line : text.left(end).split('\n')) {
            const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
            EXPECT_FALSE(bare.contains('\r') || bare.contains('\0')) << bare.toStdString();
            if (bare.startsWith(' ') || bare.startsWith('\t'))
                continue;
            names.insert(bare.left(bare.indexOf(':')).toLower());
        }
        // The set must match exactly, so any extra field name such as bcc, or a missing one, fails
        // the case.
        EXPECT_EQ(names, QSet<QByteArray>({"from", "to", "cc", "date", "message-id", "x-data",
                                           "subject", "mime-version", "content-type"}));
        // The body and the attachment part still follow whole.
        EXPECT_TRUE(text.mid(end).contains("\r\nBody\r\n"));
        EXPECT_TRUE(text.contains("Content-Disposition: attachment; filename=\"file"));
    }
}

// Describes one charset case: the charset asked for, the UTF-8 input text, and the label, transfer
// encoding, decoded body bytes and encoded-word charset that are expected.
struct CharsetCase {
    TCharSet asked;
    QByteArray text; // UTF-8
    QByteArray label;
    QByteArray transfer;
    QByteArray wireBody;    // the body's bytes once decoded
    QByteArray wordCharset; // of the Subject's encoded words; empty: plain
};

class BodyCharset : public ::testing::TestWithParam<CharsetCase> {};

// The same text is used for both the body and the Subject, so each case checks the body's label
// and transfer encoding and also how the Subject is written.
TEST_P(BodyCharset, NeverMislabelled) {
    const CharsetCase &c = GetParam();
    TmsMessage message;
    MessageTest::fill(message, {c.text});
    message.setSubject(c.text);
    message.setCharSet(c.asked);
    const QByteArray text = EncodeMessage(message);
    const QByteArrayList header = headerBlock(text);
    EXPECT_TRUE(
        header.contains(QByteArray("Content-Type: text/plain; charset=\"" + c.label + '"')));
    EXPECT_TRUE(header.contains(QByteArray("Content-Transfer-Encoding: " + c.transfer)));
    // A 7bit body is joined with CRLF and given a final CRLF so that it compares the same way as
    // the output of the quoted-printable decoder.
    QByteArray body = bodyBlock(text).join("\r\n") + "\r\n";
    if (c.transfer == "quoted-printable")
        body = TQuotedPrintable::DecodeLines(bodyBlock(text));
    EXPECT_EQ(body, c.wireBody + "\r\n");
    QByteArray subject;
    for (const QByteArray &line : header)
        if (line.startsWith("Subject:"))
            subject = line;
    if (c.wordCharset.isEmpty()) {
        EXPECT_EQ(subject, "Subject: " + c.text);
    } else {
        // Only the encoded-word prefix is checked; the encoded text after it is not compared.
        EXPECT_TRUE(subject.startsWith(QByteArray("Subject: =?" + c.wordCharset + "?")))
            << subject.toStdString();
    }
}

// The cases show that asking for us-ascii or ISO-8859-1 with text that charset cannot carry gives
// utf-8, that ISO-8859-1 is always quoted-printable even for ASCII, and that utf-8 with ASCII text
// stays 7bit.
INSTANTIATE_TEST_SUITE_P(
    Cases, BodyCharset,
    ::testing::Values(
        CharsetCase{csUSASCII, "plain", "us-ascii", "7bit", "plain", {}},
        CharsetCase{csUSASCII, "caf\xc3\xa9", "utf-8", "quoted-printable", "caf\xc3\xa9", "UTF-8"},
        CharsetCase{csISO8859, "plain", "iso-8859-1", "quoted-printable", "plain", {}},
        CharsetCase{csISO8859, "caf\xc3\xa9", "iso-8859-1", "quoted-printable", "caf\xe9",
                    "ISO-8859-1"},
        CharsetCase{csISO8859, "10 \xe2\x82\xac", "utf-8", "quoted-printable", "10 \xe2\x82\xac",
                    "UTF-8"},
        CharsetCase{csUTF8, "plain", "utf-8", "7bit", "plain", {}},
        CharsetCase{csUTF8, "caf\xc3\xa9", "utf-8", "quoted-printable", "caf\xc3\xa9", "UTF-8"},
        // Bytes that are not UTF-8 are read as Latin-1, never sent mislabelled.
        CharsetCase{csUSASCII, "caf\xe9", "utf-8", "quoted-printable", "caf\xc3\xa9", "UTF-8"}));

// The body holds lines that start with dots, one 1500-character line and a final empty line, which
// together cover dot handling and line-length limits.
TEST(MessageEncoder, NoBodyOrAttachmentLineIsDroppedOrCut) {
    TmsMessage message;
    const QByteArray longLine = QByteArray(1500, 'y');
    const QByteArrayList body = {".", "..", ".x", longLine, ""};
    MessageTest::fill(message, body);
    // 7bit (message/rfc822) data lines, also a lone "." and a long one.
    const QByteArray forwarded = "Subject: fwd\r\n\r\n.\r\n" + longLine + "\r\nend\r\n";
    // The .eml attachment is sent 7bit, so the test expects its lines, including the lone dot and
    // the 1500-character line, to appear in the output unchanged.
    addItem(message, "fwd.eml", forwarded);
    const QByteArray text = EncodeMessage(message);
    EXPECT_TRUE(text.contains(QByteArray("\r\n.\r\n" + longLine + "\r\nend\r\n")));
    // The body part is quoted-printable (a line is long) and decodes whole.
    const QByteArrayList all = MessageTest::lines(text);
    // Adding 2 skips the transfer-encoding line and the blank line that ends the part header. This
    // relies on the body part being the first quoted-printable part in the output.
    const qsizetype start = all.indexOf("Content-Transfer-Encoding: quoted-printable") + 2;
    qsizetype stop = start;
    // The body part runs until the next line that starts with the delimiter prefix "--".
    while (stop < all.size() && !all[stop].startsWith("--"))
        ++stop;
    QByteArrayList encoded = all.mid(start, stop - start);
    ASSERT_FALSE(encoded.isEmpty());
    encoded.removeLast(); // the line break that belongs to the delimiter
    for (const QByteArray &line : std::as_const(encoded))
        EXPECT_LE(line.size(), 76);
    EXPECT_EQ(TQuotedPrintable::DecodeLines(encoded), body.join("\r\n") + "\r\n");
    // The message itself is left as it was.
    EXPECT_EQ(message.Body(), body);
}

// A paragraph longer than 78 characters never goes out as one long line:
// 7bit text is flowed at blanks, and a word too long for that makes the
// body quoted-printable. Either way a reader gets the paragraph back whole.
TEST(MessageEncoder, LongParagraphsAreFlowedOrSoftBroken) {
    // The prose is 30 words of 6 or 7 characters each plus "end": 10×6 + 20×7 + 3 = 203
    // characters, which is far over one line.
    QByteArray prose;
    for (int i = 0; i < 30; ++i)
        prose += "word" + QByteArray::number(i) + ' ';
    prose += "end";
    // The URL is 20 + 100 = 120 characters with no blank in it, so it cannot be flowed and forces
    // quoted-printable.
    const QByteArray url = "https://example.org/" + QByteArray(100, 'u');
    const QByteArray withUrl = "See " + url + " for the " + QByteArray(60, 'd') + " details.";
    const struct {
        const char *name;
        QByteArrayList body;
        bool attachment;
        const char *encoding;
        bool flowed;
    } cases[] = {
        {"prose", {"Dear Ann,", prose, "", "From here on >", "-- ", "Bob"}, false, "7bit", true},
        {"prose beside an attachment", {prose}, true, "7bit", true},
        {"a URL too long to flow", {"Hi", withUrl}, false, "quoted-printable", false},
        {"a URL too long to flow, with an attachment", {withUrl}, true, "quoted-printable", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TmsMessage message;
        MessageTest::fill(message, c.body);
        if (c.attachment)
            addItem(message, "notes.txt", "a note\r\n");
        const QByteArrayList all = MessageTest::lines(EncodeMessage(message));
        // Every line of the whole output, headers included, must stay within
        // Flowed::MaxLineLength.
        for (const QByteArray &line : all)
            EXPECT_LE(line.size(), Flowed::MaxLineLength) << line.constData();
        const QByteArray type = QByteArray("Content-Type: text/plain; charset=\"us-ascii\"") +
                                (c.flowed ? "; format=flowed" : "");
        const qsizetype at = all.indexOf(type);
        ASSERT_GE(at, 0);
        EXPECT_EQ(all[at + 1], QByteArray("Content-Transfer-Encoding: ") + c.encoding);
        // The blank line after the part header means the body starts at at + 3.
        ASSERT_TRUE(all[at + 2].isEmpty());
        // The body runs to the end, or to the boundary before the attachment.
        qsizetype stop = at + 3;
        // Without an attachment the body runs to the end of the output; with one, it stops at the
        // first line that starts with "--".
        while (stop < all.size() && !(c.attachment && all[stop].startsWith("--")))
            ++stop;
        QByteArrayList text = all.mid(at + 3, stop - at - 3);
        if (c.attachment)
            text.removeLast(); // the line break that belongs to the delimiter
        if (c.flowed) {
            // Flowed text decodes back to the original list of lines, while quoted-printable is
            // compared as CRLF-joined text.
            EXPECT_EQ(Flowed::Decode(text), c.body);
        } else {
            EXPECT_EQ(TQuotedPrintable::DecodeLines(text), c.body.join("\r\n") + "\r\n");
        }
        EXPECT_EQ(message.Body(), c.body);
    }
}

// An HTML body is quoted-printable as written, never flowed; a uuencoded
// message has no header to say its text is flowed, so its lines stay whole
// up to the 998 characters a line may have.
TEST(MessageEncoder, LongLinesOutsideFlowedText) {
    QByteArray prose;
    for (int i = 0; i < 30; ++i)
        prose += "word" + QByteArray::number(i) + ' ';
    prose += "end";

    TmsMessage html;
    // The same 203-character prose is wrapped in a paragraph tag, so it is too long for one line
    // yet must come back from quoted-printable unflowed.
    MessageTest::fill(html, {"<p>" + prose + "</p>"});
    html.setContentType("text/html");
    const QByteArrayList htmlBody = bodyBlock(EncodeMessage(html));
    EXPECT_EQ(TQuotedPrintable::DecodeLines(htmlBody), "<p>" + prose + "</p>\r\n");
    EXPECT_FALSE(EncodeMessage(html).contains("format=flowed"));

    TmsMessage uu;
    // 990 h plus " tail " gives 996 characters, so the line breaks after that blank; the 1200 k
    // with no blank in them are cut hard into 998 and 1200 − 998 = 202.
    const QByteArray huge = QByteArray(990, 'h') + " tail " + QByteArray(1200, 'k');
    MessageTest::fill(uu, {prose, huge});
    uu.setEncoding(meUU);
    EXPECT_EQ(bodyBlock(EncodeMessage(uu)),
              (QByteArrayList{prose, QByteArray(990, 'h') + " tail ", QByteArray(998, 'k'),
                              QByteArray(202, 'k')}));
}

TEST(MessageEncoder, Base64LinesOfAttachments) {
    // Each base64 line encodes 57 bytes as 76 characters. So 58 bytes give a full line plus one
    // leftover byte padded to 4 characters, and 1 byte gives 4 characters.
    const std::pair<int, QList<int>> cases[] = {{57, {76}}, {58, {76, 4}}, {1, {4}}};
    for (const auto &[size, lengths] : cases) {
        TmsMessage message;
        // With an empty body, the message body holds only the attachment's encoded lines, and
        // blank lines are skipped when counting.
        MessageTest::fill(message, {});
        addItem(message, "data.bin", QByteArray(size, 'z'));
        const QByteArrayList body = bodyBlock(EncodeMessage(message));
        QList<int> got;
        for (const QByteArray &line : body)
            if (!line.isEmpty())
                got.append(int(line.size()));
        EXPECT_EQ(got, lengths) << size;
    }
}

TEST(MessageEncoder, UuencodedMessage) {
    TmsMessage message;
    MessageTest::fill(message, {"Text", ".", ""});
    message.setEncoding(meUU);
    addItem(message, "dir/photo 1.jpg", QByteArray(50, '\x01'));
    const QByteArray text = EncodeMessage(message);
    const QByteArrayList header = headerBlock(text);
    // A uuencoded message has no Mime-Version line and no Content- header lines at all.
    for (const QByteArray &line : header)
        EXPECT_FALSE(line.startsWith("Mime-Version") || line.startsWith("Content-"));
    const QByteArrayList body = bodyBlock(text);
    ASSERT_GE(body.size(), 8);
    // The body lines come first, then a blank separator, then a begin line with mode 600 and the
    // file name without its directory, quoted because it contains a blank.
    EXPECT_EQ(body.mid(0, 5), QByteArrayList({"Text", ".", "", "", "begin 600 \"photo 1.jpg\""}));
    // The attachment block ends with a backquote line and then "end".
    EXPECT_EQ(body.mid(body.size() - 2), QByteArrayList({"`", "end"}));
}

TEST(MessageEncoder, MultipartLayouts) {
    // Attachments named with the "_alt." prefix turn the message into alternatives, which carry
    // neither a file name nor a disposition.
    TmsMessage alternative;
    MessageTest::fill(alternative, {"Plain"});
    addItem(alternative, "_alt.1.txt", "one\r\n");
    addItem(alternative, "_alt.2.htm", "<p>two</p>\r\n");
    const QByteArray text = EncodeMessage(alternative);
    const QRegularExpression type(
        QStringLiteral(R"re(Content-Type: multipart/alternative; boundary="([0-8]{8})")re"));
    const auto match = type.match(QString::fromLatin1(text));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_FALSE(text.contains("name="));
    EXPECT_FALSE(text.contains("Content-Disposition"));
    EXPECT_TRUE(text.endsWith(QByteArray("--" + match.captured(1).toLatin1() + "--\r\n")));

    // A body plus one alternative plus a PDF nest an alternative part inside an outer part. That
    // gives 6 delimiter lines: outer open, inner twice, inner close, outer before the PDF, and
    // outer close.
    TmsMessage nested;
    MessageTest::fill(nested, {"Plain"});
    addItem(nested, "_alt.1.htm", "<p>one</p>\r\n");
    addItem(nested, "report.pdf", "%PDF");
    const QByteArrayList lines = MessageTest::lines(EncodeMessage(nested));
    QByteArrayList delimiters;
    for (const QByteArray &line : lines)
        if (line.startsWith("--"))
            delimiters.append(line);
    ASSERT_EQ(delimiters.size(), 6);
    const QByteArray outer = delimiters[0];
    const QByteArray inner = delimiters[1];
    EXPECT_NE(outer, inner);
    EXPECT_EQ(delimiters, QByteArrayList({outer, inner, inner, inner + "--", outer, outer + "--"}));
    EXPECT_TRUE(lines.contains("Content-Disposition: attachment; filename=\"report.pdf\""));
}

TEST(MessageEncoder, WriteFailureIsReported) {
    TmsMessage message;
    MessageTest::fill(message);
    QByteArray target;
    QBuffer readOnly(&target);
    readOnly.open(QIODevice::ReadOnly);
    // Writing to a buffer opened read-only must be reported as EFileError instead of being
    // ignored.
    EXPECT_THROW(message.SaveToStream(readOnly), EFileError);
}

// Fifty calls give repeated samples, and each one must be exactly eight characters from 0 to 8.
TEST(MessageEncoder, NewBoundaryIsEightDigitsUpToEight) {
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-8]{8}$"))
                        .match(QString::fromLatin1(NewBoundary()))
                        .hasMatch());
}

} // namespace

namespace {

// The article's From line uses the padded column, the Newsgroups line follows it, and the
// Message-ID that was set is kept; its Subject line is padded with two blanks.
TEST(MessageEncoder, ArticleHeaderBlockAndReadBack) {
    TmsArticle article;
    article.Sender().setName("Ann Lee");
    article.Sender().setAddress("ann@example.com");
    article.setNewsGroups("comp.mail.misc");
    article.setMessageID("<123@example.com>");
    article.setSubject("News");
    article.setBody({"Article text"});
    const QByteArray text = EncodeMessage(article);
    QByteArrayList header = headerBlock(text);
    // Only Date is removed, because the Message-ID was set explicitly and is expected exactly as
    // given.
    header.removeIf([](const QByteArray &line) { return line.startsWith("Date: "); });
    EXPECT_EQ(
        header.mid(0, 5),
        QByteArrayList({"From:     Ann Lee <ann@example.com>", "Newsgroups: comp.mail.misc",
                        "Message-ID: <123@example.com>", "Subject:  News", "Mime-Version: 1.0"}));
    // Reading the encoded text back through LoadFromStream must give back the groups, the ID, the
    // subject and the body.
    TmsArticle back;
    QBuffer buffer;
    buffer.setData(text);
    back.LoadFromStream(buffer);
    EXPECT_EQ(back.NewsGroups(), "comp.mail.misc");
    EXPECT_EQ(back.MessageID(), "<123@example.com>");
    EXPECT_EQ(back.Subject(), "News");
    EXPECT_EQ(back.Body(), QByteArrayList({"Article text"}));
}

} // namespace
