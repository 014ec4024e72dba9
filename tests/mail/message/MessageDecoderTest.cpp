/*
 * Tests DecodeMessage, which fills a TmsMessage from raw message text. The checks cover uuencoded
 * files, quoted-printable text in Latin-1, multipart parts, alternative parts and damaged input.
 * On damaged input, DecodeMessage does not throw: it adds three explanation lines to the body,
 * with the error between them, and stores the whole input as the last attachment. The last tests
 * run every sample file, whole and cut short, and check that encoding a message and decoding it
 * again keeps it.
 */
#include "MessageTestUtil.h"

#include "mail/message/MessageDecoder.h"

#include <QDirIterator>

#include <gtest/gtest.h>

namespace {

// Turns every LF into CR LF; the texts below must use LF only, or their CRs would be doubled.
QByteArray crlf(QByteArray text) {
    return text.replace("\n", "\r\n");
}

// The decoder's exact text around the error message; the checks compare it byte for byte.
const QByteArrayList kExplanation = {
    "The following error has been occured while processing the message:",
    "The original message will be stored as an attachment"};

void expectStoredOriginal(const TmsMessage &message, const QByteArray &text,
                          const QByteArray &error) {
    const QByteArrayList &body = message.Body();
    ASSERT_GE(body.size(), 3);
    // The last three body lines must be the first explanation line, the error message and the
    // second line, in that order.
    EXPECT_EQ(body.mid(body.size() - 3), QByteArrayList({kExplanation[0], error, kExplanation[1]}));
    ASSERT_GE(message.Attachments().Count(), 1);
    // The original is the last attachment, after any that were decoded before the error.
    const TmsAttItem &original = message.Attachments().Items(message.Attachments().Count() - 1);
    EXPECT_EQ(original.FileName(), "original.eml");
    EXPECT_EQ(original.ContentType(), "message/rfc822");
    EXPECT_EQ(original.TransferEncoding(), te7Bit);
    // The stored original must be the whole input, byte for byte.
    EXPECT_EQ(original.Data(), text);
}

TEST(MessageDecoder, PlainTextWithUuencodedFile) {
    const QByteArray text = crlf("From: Ann <ann@example.com>\n"
                                 "To: bob@example.com\n"
                                 "Subject: files\n"
                                 "\n"
                                 "Before the file\n"
                                 "\n"
                                 "begin 644 hello.txt\n"
                                 "%:&5L;&\\`\n"
                                 "`\n"
                                 "end\n"
                                 "After the file\n");
    TmsMessage message;
    DecodeMessage(text, message);
    // One begin/end block is enough to mark the message as uuencoded.
    EXPECT_EQ(message.Encoding(), meUU);
    // The uuencoded block is taken out of the body, and so is the empty line before it.
    EXPECT_EQ(message.Body(), QByteArrayList({"Before the file", "After the file"}));
    ASSERT_EQ(message.Attachments().Count(), 1);
    EXPECT_EQ(message.Attachments().Items(0).FileName(), "hello.txt");
    EXPECT_EQ(message.Attachments().Items(0).Data(), "hello");
    // Only To names a recipient; From is the sender and is not counted.
    EXPECT_EQ(message.Recipients().Count(), 1);
}

TEST(MessageDecoder, QuotedPrintableLatin1TextBecomesUtf8) {
    const QByteArray text = crlf("From: ann@example.com\n"
                                 "Subject: =?iso-8859-1?Q?Caf=E9?= au lait\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: text/plain; charset=iso-8859-1\n"
                                 "Content-Transfer-Encoding: quoted-printable\n"
                                 "\n"
                                 "Gr=FC=DFe, soft=\n"
                                 " break\n"
                                 ".\n");
    TmsMessage message;
    DecodeMessage(text, message);
    // The charset comes from the Content-Type parameter.
    EXPECT_EQ(message.CharSet(), csISO8859);
    // The encoded word in the subject is decoded and converted to UTF-8.
    EXPECT_EQ(message.Subject(), "Caf\xc3\xa9 au lait");
    // The last line "." is data, not an end-of-data mark: it stays.
    EXPECT_EQ(message.Body(), QByteArrayList({"Gr\xc3\xbc\xc3\x9f"
                                              "e, soft break",
                                              "."}));
}

TEST(MessageDecoder, MultipartPartsAreNamedWhenTheyCarryNoName) {
    const QByteArray text = crlf("From: ann@example.com\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: multipart/mixed; boundary=\"b1\"\n"
                                 "\n"
                                 "preamble\n"
                                 "--b1\n"
                                 "Content-Type: text/plain\n"
                                 "\n"
                                 "Body line\n"
                                 "--b1\n"
                                 "Content-Type: application/pdf; name=\"r.pdf\"\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "\n"
                                 "JVBE\n"
                                 "Rg==\n"
                                 "--b1\n"
                                 "Content-Type: application/octet-stream\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "\n"
                                 "AAEC\n"
                                 "--b1--\n"
                                 "epilogue\n");
    TmsMessage message;
    DecodeMessage(text, message);
    // The preamble and the epilogue are not part of the body.
    EXPECT_EQ(message.Body(), QByteArrayList({"Body line"}));
    ASSERT_EQ(message.Attachments().Count(), 2);
    EXPECT_EQ(message.Attachments().Items(0).FileName(), "r.pdf");
    // The base64 data is spread over two lines and must be decoded as one stream.
    EXPECT_EQ(message.Attachments().Items(0).Data(), "%PDF");
    // An attachment without a name gets "att.1" here.
    EXPECT_EQ(message.Attachments().Items(1).FileName(), "att.1");
    EXPECT_EQ(message.Attachments().Items(1).Data(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(message.ContentType(), "multipart/mixed");
}

TEST(MessageDecoder, AlternativePartsComeBackAsAltAttachments) {
    const QByteArray text = crlf("From: ann@example.com\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: multipart/alternative; boundary=\"b2\"\n"
                                 "\n"
                                 "--b2\n"
                                 "Content-Type: text/plain; charset=\"utf-8\"\n"
                                 "\n"
                                 "Plain\n"
                                 "--b2\n"
                                 "Content-Type: text/html\n"
                                 "\n"
                                 "<p>Rich</p>\n"
                                 "--b2--\n");
    TmsMessage message;
    DecodeMessage(text, message);
    // The text/plain part becomes the body, and its quoted charset sets CharSet.
    EXPECT_EQ(message.Body(), QByteArrayList({"Plain"}));
    EXPECT_EQ(message.CharSet(), csUTF8);
    ASSERT_EQ(message.Attachments().Count(), 1);
    // The other alternative is kept as an attachment named "_alt.0".
    EXPECT_EQ(message.Attachments().Items(0).FileName(), "_alt.0");
    EXPECT_EQ(message.Attachments().Items(0).Data(), "<p>Rich</p>");
    EXPECT_EQ(message.ContentType(), "multipart/alternative");
}

TEST(MessageDecoder, NonTextFirstPartIsTheFirstAttachment) {
    const QByteArray text = crlf("From: ann@example.com\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: multipart/mixed; boundary=\"b3\"\n"
                                 "\n"
                                 "--b3\n"
                                 "Content-Type: image/png\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "\n"
                                 "iVBO\n"
                                 "--b3--\n");
    TmsMessage message;
    DecodeMessage(text, message);
    // The only part is not text, so the body stays empty and the part becomes an attachment.
    EXPECT_TRUE(message.Body().isEmpty());
    ASSERT_EQ(message.Attachments().Count(), 1);
    EXPECT_EQ(message.Attachments().Items(0).Data(), "\x89PN");
}

// Four kinds of damage: a bad base64 character, a boundary that never appears, a last part with no
// closing delimiter, and an address that cannot be parsed.
TEST(MessageDecoder, DamagedTextsEndInTheStoredOriginal) {
    const struct {
        QByteArray text;
        QByteArray error;
        // Body lines that were decoded before the error; they come before the three explanation
        // lines.
        QByteArrayList bodyBefore;
    } cases[] = {
        {crlf("From: ann@example.com\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=\"b4\"\n\n--b4\n\nBody\n--b4\n"
              "Content-Type: application/pdf; name=\"x.pdf\"\nContent-Transfer-Encoding: base64\n\n"
              "JV!E\n--b4--\n"),
         "Invalid Character",
         {"Body"}},
        {crlf("From: ann@example.com\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=\"missing\"\n\nno delimiter here\n"),
         "Cannot find boundary",
         {}},
        {crlf("From: ann@example.com\nMIME-Version: 1.0\n"
              "Content-Type: multipart/mixed; boundary=\"b5\"\n\n--b5\n\nBody runs to the end\n"),
         "Cannot find boundary",
         {}},
        {crlf("From: <unterminated@example.com\n\nBody\n"), "Unable to parse email address", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error.toStdString());
        TmsMessage message;
        // Errors are reported inside the message, never by throwing.
        EXPECT_NO_THROW(DecodeMessage(c.text, message));
        expectStoredOriginal(message, c.text, c.error);
        // Everything before the last three lines must be the body that was read before the error.
        EXPECT_EQ(message.Body().mid(0, message.Body().size() - 3), c.bodyBefore);
    }
}

// Every sample file, in all subfolders, whole and cut at a third, at half and 7 bytes before the
// end. Cut text leaves boundaries and encodings unfinished.
TEST(MessageDecoder, RealMessagesNeverCrash) {
    const QString dir = MessageTest::testData() + QStringLiteral("/mime");
    ASSERT_TRUE(QDir(dir).exists()) << dir.toStdString();
    int count = 0;
    QDirIterator files(dir, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        SCOPED_TRACE(path.toStdString());
        const QByteArray text = TestEnv::readFile(path);
        TmsMessage message;
        EXPECT_NO_THROW(DecodeMessage(text, message));
        // Cut anywhere, the text still never throws.
        for (qsizetype cut : {text.size() / 3, text.size() / 2, text.size() - 7}) {
            TmsMessage damaged;
            EXPECT_NO_THROW(DecodeMessage(text.left(cut), damaged));
        }
        ++count;
    }
    // Checks that the folder really held sample files, so an empty folder cannot pass.
    EXPECT_GT(count, 5);
}

TEST(MessageDecoder, RealMessagesReadAsTheyShould) {
    const QString dir = MessageTest::testData() + QStringLiteral("/mime/mimekit/messages/");
    ASSERT_TRUE(QDir(dir).exists()) << dir.toStdString();
    TmsMessage simple;
    DecodeMessage(TestEnv::readFile(dir + QStringLiteral("simple-multipart.eml")), simple);
    ASSERT_EQ(simple.Attachments().Count(), 1);
    EXPECT_EQ(simple.Attachments().Items(0).FileName(), "attachment.txt");
    EXPECT_TRUE(
        simple.Attachments().Items(0).Data().startsWith("This is the base64 encoded attachment."));

    TmsMessage japanese;
    DecodeMessage(TestEnv::readFile(dir + QStringLiteral("japanese.txt")), japanese);
    EXPECT_FALSE(japanese.Subject().isEmpty());
    // The decoded subject must keep no encoded-word marks.
    EXPECT_FALSE(japanese.Subject().contains("=?"));

    TmsMessage flowed;
    DecodeMessage(TestEnv::readFile(dir + QStringLiteral("issue1130.txt")), flowed);
    // The charset comes from the message's Content-Type.
    EXPECT_EQ(flowed.CharSet(), csISO8859);
    for (const QByteArray &line : flowed.Body())
        EXPECT_FALSE(line.contains("=20")) << line.toStdString();
}

TEST(MessageDecoder, EncodeThenDecodeKeepsTheMessage) {
    TmsMessage message;
    // Body lines that are easy to get wrong: a lone ".", a line starting with ".", empty lines,
    // one of 400 bytes, and an empty last line.
    MessageTest::fill(message, {"Zo\xc3\xab", ".", "", ".x", QByteArray(400, 'l'), ""});
    // The body and subject are set as UTF-8 while CharSet is ISO 8859; after the round trip both
    // must be UTF-8 again.
    message.setCharSet(csISO8859);
    message.setSubject("Gr\xc3\xbc\xc3\x9f"
                       "e");
    message.setPriority(ptHigh);
    auto item = std::make_unique<TmsAttItem>();
    item->setFileName("notes.txt");
    // Mixed line ends and no final line end: the attachment must come back byte for byte.
    item->setData("a\nb\r\n\r\nno end");
    message.Attachments().AddItem(std::move(item));

    TmsMessage back;
    DecodeMessage(EncodeMessage(message), back);
    EXPECT_EQ(back.Body(), message.Body());
    EXPECT_EQ(back.Subject(), message.Subject());
    EXPECT_EQ(back.Priority(), ptHigh);
    EXPECT_EQ(back.CharSet(), csISO8859);
    ASSERT_EQ(back.Attachments().Count(), 1);
    EXPECT_EQ(back.Attachments().Items(0).Data(), message.Attachments().Items(0).Data());
    EXPECT_EQ(back.Attachments().Items(0).FileName(), "notes.txt");
}

} // namespace
