/*
 * Checks the message model on its own, without encoding it. The tests cover the content type
 * derived from body, attachments, user type and encoding, the attachment type and transfer
 * encoding taken from file extensions, the rules and error texts of Validate, what Clear keeps,
 * and deep copies through Assign and setAttachments. They also cover reading files into
 * attachments, ShortText's 255-byte cut, and parsing of raw header lines through ReadHeaderFields.
 * Each test builds its own message or item, so no state is shared between tests.
 */
#include "MessageTestUtil.h"

#include "mail/MailExceptions.h"
#include "mail/message/ShortText.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Hands ownership of the new item to the message and returns a raw pointer that stays owned by the
// list. The data "data" is what the copy test expects to find unchanged in the source.
TmsAttItem *addItem(TmsMessage &message, const QByteArray &fileName) {
    auto item = std::make_unique<TmsAttItem>();
    item->setFileName(fileName);
    item->setData("data");
    TmsAttItem *raw = item.get();
    message.Attachments().AddItem(std::move(item));
    return raw;
}

// Describes one content-type case: a label for the test name, the body, the attachment names, an
// optional user type, the encoding, and the content type expected.
struct ContentTypeCase {
    const char *label;
    QByteArrayList body;
    QByteArrayList attachments;
    QByteArray userType;
    TMsgEncoding encoding;
    QByteArray expected;
};

class DerivedContentType : public ::testing::TestWithParam<ContentTypeCase> {};

// The steps run as body, user type, attachments, then encoding, so the expected value reflects
// every input together.
TEST_P(DerivedContentType, FollowsBodyAttachmentsAndEncoding) {
    const ContentTypeCase &c = GetParam();
    TmsMessage message;
    message.setBody(c.body);
    if (!c.userType.isEmpty())
        message.setContentType(c.userType);
    for (const QByteArray &name : c.attachments)
        addItem(message, name);
    message.setEncoding(c.encoding);
    EXPECT_EQ(message.ContentType(), c.expected);
}

// A user type is lowercased but gives way once there is an attachment, and a lone attachment with
// no body lends its own type. "_alt." names match in any case, yet one more file makes the message
// mixed; _htmbody and _RTFbody files choose the body type, and uuencoding clears the type.
INSTANTIATE_TEST_SUITE_P(
    Cases, DerivedContentType,
    ::testing::Values(
        ContentTypeCase{"body only", {"x"}, {}, {}, meMIME, "text/plain"},
        ContentTypeCase{"user type kept", {"x"}, {}, "Text/HTML", meMIME, "text/html"},
        ContentTypeCase{"user type lost to attachment",
                        {"x"},
                        {"a.pdf"},
                        "text/html",
                        meMIME,
                        "multipart/mixed"},
        ContentTypeCase{"no body, one pdf", {}, {"dir/report.pdf"}, {}, meMIME, "application/pdf"},
        ContentTypeCase{"nothing", {}, {}, {}, meMIME, "text/plain"},
        ContentTypeCase{"two files", {}, {"a.pdf", "b.bin"}, {}, meMIME, "multipart/mixed"},
        ContentTypeCase{"alternatives",
                        {"x"},
                        {"_alt.1.htm", "_Alt.2.TXT"},
                        {},
                        meMIME,
                        "multipart/alternative"},
        ContentTypeCase{"alternatives, no body",
                        {},
                        {"_alt.1.htm", "_Alt.2.TXT"},
                        {},
                        meMIME,
                        "multipart/alternative"},
        ContentTypeCase{"alternatives and a logo",
                        {"x"},
                        {"_alt.1.htm", "_alt.2.txt", "logo.gif"},
                        {},
                        meMIME,
                        "multipart/mixed"},
        ContentTypeCase{"html body file", {}, {"_htmbody.htm"}, {}, meMIME, "text/html"},
        ContentTypeCase{"rtf body file", {}, {"_RTFbody.rtf"}, {}, meMIME, "text/rtf"},
        ContentTypeCase{"uuencoded", {"x"}, {"a.pdf"}, {}, meUU, ""}),
    [](const auto &info) {
        // gtest test names may hold only letters, digits and underscores, so every other character
        // is replaced. The cast to unsigned char keeps isalnum defined for bytes above 127.
        std::string name = info.param.label;
        for (char &c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Switching back from uuencoding derives the type again instead of leaving it empty, and Clear
// brings it back to text/plain.
TEST(MessageModel, ContentTypeIsDerivedAgainAfterUuAndClear) {
    TmsMessage message;
    message.setBody({"x"});
    addItem(message, "a.pdf");
    message.setEncoding(meUU);
    EXPECT_EQ(message.ContentType(), "");
    message.setEncoding(meMIME);
    EXPECT_EQ(message.ContentType(), "multipart/mixed");
    message.Clear();
    EXPECT_EQ(message.ContentType(), "text/plain");
}

TEST(MessageModel, AttachmentTypeAndEncodingFollowTheFileName) {
    // The extension alone decides the type and encoding: text is sent quoted-printable,
    // message/rfc822 is sent 7bit, and anything unknown or without an extension becomes
    // octet-stream sent as base64.
    const struct {
        QByteArray name;
        QByteArray type;
        TTransferEncoding encoding;
    } cases[] = {
        {"notes.txt", "text/plain", teQuotedPrintable},
        {"page.html", "text/html", teQuotedPrintable},
        {"mail.eml", "message/rfc822", te7Bit},
        {"report.pdf", "application/pdf", teBase64},
        {"noextension", "application/octet-stream", teBase64},
        {"x.unknownextension", "application/octet-stream", teBase64},
    };
    for (const auto &c : cases) {
        TmsAttItem item;
        item.setFileName("some/dir/" + c.name);
        EXPECT_EQ(item.ContentType(), c.type) << c.name.toStdString();
        EXPECT_EQ(item.TransferEncoding(), c.encoding) << c.name.toStdString();
        // BaseName drops the directory part that was added to the name.
        EXPECT_EQ(item.BaseName(), c.name);
    }
    // An empty name changes nothing else.
    TmsAttItem item;
    // An explicitly set type survives setFileName with an empty name.
    item.setContentType("image/png");
    item.setFileName({});
    EXPECT_EQ(item.ContentType(), "image/png");
}

// The sender is checked first, and then whether any list holds an actual address; BCC alone
// counts, while entries that have only a name do not.
TEST(MessageModel, ValidateNeedsSenderAndOneAddress) {
    TmsMessage message;
    message.BCC().AddAddress("hidden@example.com");
    try {
        message.Validate();
        FAIL() << "no sender accepted";
    } catch (const EMessageError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("The address of sender is required"));
    }
    message.Sender().setAddress("ann@example.com");
    EXPECT_NO_THROW(message.Validate()); // BCC alone is enough

    TmsMessage namesOnly;
    namesOnly.Sender().setAddress("ann@example.com");
    namesOnly.Recipients().AddAddress("", "Bob");
    namesOnly.CC().AddAddress("", "Carol");
    try {
        namesOnly.Validate();
        FAIL() << "names without addresses accepted";
    } catch (const EMessageError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("At least one Recipient, CC or BCC must be entered"));
    }
}

TEST(MessageModel, ArticleValidateNeedsGroupsThenSubject) {
    TmsArticle article;
    article.Sender().setAddress("ann@example.com");
    // The inner try checks the error text and rethrows, so EXPECT_THROW can also confirm the
    // exception type; the newsgroups are checked before the subject.
    EXPECT_THROW(
        {
            try {
                article.Validate();
            } catch (const EMessageError &e) {
                EXPECT_EQ(e.message(), QStringLiteral("Newsgroup header is required"));
                throw;
            }
        },
        EMessageError);
    article.setNewsGroups("comp.mail");
    try {
        article.Validate();
        FAIL();
    } catch (const EMessageError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Subject header is required"));
    }
}

// Clear keeps priority and return receipt, but resets the charset to us-ascii and empties the
// body, headers, recipients and sender address.
TEST(MessageModel, ClearKeepsPriorityAndReceipt) {
    TmsMessage message;
    MessageTest::fill(message);
    message.setPriority(ptHigh);
    message.setReturnReceipt(true);
    message.setCharSet(csISO8859);
    message.Headers().append("X-Test: 1");
    message.Clear();
    EXPECT_EQ(message.Priority(), ptHigh);
    EXPECT_TRUE(message.ReturnReceipt());
    EXPECT_EQ(message.CharSet(), csUSASCII);
    EXPECT_TRUE(message.Body().isEmpty());
    EXPECT_TRUE(message.Headers().isEmpty());
    EXPECT_EQ(message.Recipients().Count(), 0);
    EXPECT_TRUE(message.Sender().Address().isEmpty());
}

// The copy's attachment data and CC name are changed; the source keeping its values proves that
// Assign copies them instead of sharing them.
TEST(MessageModel, AssignAndSetAttachmentsCopyDeeply) {
    TmsMessage source;
    MessageTest::fill(source);
    source.CC().AddAddress("carol@example.com", "Carol");
    source.setPriority(ptLow);
    addItem(source, "a.pdf");

    TmsMessage copy;
    copy.Assign(source);
    copy.Attachments().Items(0).Data() = "changed";
    copy.CC().Items(0).setName("Changed");
    EXPECT_EQ(source.Attachments().Items(0).Data(), "data");
    EXPECT_EQ(source.CC().Items(0).Name(), "Carol");
    EXPECT_EQ(copy.Priority(), ptLow);
    EXPECT_EQ(copy.Sender().Name(), "Ann Lee");
    EXPECT_EQ(copy.ContentType(), "multipart/mixed");

    // Clearing the original list after setAttachments leaves the message with one item, so the
    // message holds its own copy.
    TmsAttList list;
    list.AddItem(std::make_unique<TmsAttItem>());
    TmsMessage other;
    other.setAttachments(list);
    list.Clear(); // the message keeps its own copy
    EXPECT_EQ(other.Attachments().Count(), 1);
}

TEST(MessageModel, AddFileReadsTheWholeFileOrNothing) {
    QTemporaryDir dir;
    TmsAttList list;
    // A missing file throws EFOpenError and adds nothing to the list.
    EXPECT_THROW(list.AddFile(dir.filePath(QStringLiteral("missing.pdf"))), EFOpenError);
    EXPECT_EQ(list.Count(), 0);

    // A path longer than 255 bytes: the name is cut, the bytes still read.
    QString path = dir.path();
    // Each segment adds 37 characters, and segments are added until the path is at least 300
    // characters, well past the 255-byte cut.
    while (path.size() < 300)
        path += QStringLiteral("/abcdefghijklmnopqrstuvwxyz0123456789");
    ASSERT_TRUE(QDir().mkpath(path));
    path += QStringLiteral("/file.bin");
    // The explicit length of 10 keeps the leading NUL and the 0xff byte, so the test checks that
    // binary content is read exactly.
    const QByteArray bytes("\x00\x01\xff binary", 10);
    ASSERT_TRUE(TestEnv::writeFile(path, bytes));
    list.AddFile(path);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0).Data(), bytes);
    // Only the stored name is cut to the first 255 UTF-8 bytes of the path; the data is read in
    // full.
    EXPECT_EQ(list.Items(0).FileName(), path.toUtf8().left(255));
    // Indexes outside 0..Count−1 throw EListError on both sides.
    EXPECT_THROW(list.Items(1), EListError);
    EXPECT_THROW(list.Items(-1), EListError);
}

TEST(MessageModel, ShortTextsAreCutWithoutSplittingACharacter) {
    const QByteArray ascii(300, 'a');
    EXPECT_EQ(ShortText(ascii).size(), 255);
    // The two-byte character would occupy bytes 255 and 256, so the whole character is dropped and
    // 254 bytes are kept instead of 255.
    const QByteArray accented = QByteArray(254, 'a') + "\xc3\xa9"; // é would straddle 255
    EXPECT_EQ(ShortText(accented), QByteArray(254, 'a'));
    TmsMessage message;
    // setSubject applies the same cut, so "tail" never arrives either.
    message.setSubject(accented + "tail");
    EXPECT_EQ(message.Subject(), QByteArray(254, 'a'));
}

TEST(MessageModel, ReadHeaderFieldsFillsTheMessage) {
    TmsMessage message;
    message.Recipients().AddAddress("kept@example.com");
    const QByteArrayList lines = {
        "From: \"Lee, Ann\" <ann@example.com>",
        "To: bob@example.com (Bob)",
        "Subject: =?UTF-8?Q?Caf=C3=A9?= au lait",
        "To: =?UTF-8?Q?J=C3=B6rg?= <john_doe@example.com>,",
        " carol@example.com",
        "Cc: dave@example.com",
        "X-Priority: 5",
        "Return-receipt-to: <ann@example.com>",
    };
    // Parsed addresses are added after the existing one. The folded continuation line belongs to
    // the second To field, and encoded words are decoded in both the Subject and the names.
    message.ReadHeaderFields(lines);
    EXPECT_EQ(message.Sender().Name(), "Lee, Ann");
    EXPECT_EQ(message.Sender().Address(), "ann@example.com");
    ASSERT_EQ(message.Recipients().Count(), 4);
    EXPECT_EQ(message.Recipients().Items(0).Address(), "kept@example.com");
    // A parenthesised comment after the address is taken as the display name.
    EXPECT_EQ(message.Recipients().Items(1).Name(), "Bob");
    EXPECT_EQ(message.Recipients().Items(2).Name(), "J\xc3\xb6rg");
    EXPECT_EQ(message.Recipients().Items(2).Address(), "john_doe@example.com");
    EXPECT_EQ(message.Recipients().Items(3).Address(), "carol@example.com");
    EXPECT_EQ(message.CC().Count(), 1);
    EXPECT_EQ(message.Subject(), "Caf\xc3\xa9 au lait");
    // X-Priority 5 maps to ptLow, and the Return-receipt-to field is recognised despite its
    // different letter case.
    EXPECT_EQ(message.Priority(), ptLow);
    EXPECT_TRUE(message.ReturnReceipt());
    // The raw lines are also stored unchanged as the message's headers.
    EXPECT_EQ(message.Headers(), TmsHeaders(lines));
}

} // namespace
