/*
 * Tests the rich-message side of composing: splitting and merging the attachment box, building the
 * List-Unsubscribe headers, and Fill_Message turning a Merge_Rich result into a TmsMessage. The
 * RichMail fixture encodes each filled message into a temporary folder. A Python script then reads
 * it back as JSON, so the checks see the MIME tree, the plain and HTML parts, the image cids,
 * links and headers as a standard parser sees them. The last tests hold two rules: a plain
 * template gives the same bytes as a message filled by hand, and a second fill replaces its own
 * headers.
 */
#include "compose/RichMessage.h"
#include "ComposeTestPrint.h"

#include "mail/message/Message.h"
#include "mail/message/MessageEncoder.h"
#include "utils/TestEnv.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// The box is split at semicolons before merging, each part is trimmed and blank parts are dropped.
// So a semicolon from a value or from a tag's default never splits a path. Example:
// <<DIR>>/r<<ID>>.pdf becomes /srv/d/r7.pdf, and <<DOC|none.pdf>> falls back to its default
// because Doc is empty.
TEST(AttachmentPaths, SplitAtSemicolonsThenMerged) {
    const QList<MergeField> fields = {
        {U("Dir"), U("/srv/d")}, {U("Doc"), U("")}, {U("Semi"), U("x;y.pdf")}, {U("Id"), U("7")}};
    const struct {
        const char *box;
        QStringList expected;
    } cases[] = {
        {"a.pdf;b.pdf", {U("a.pdf"), U("b.pdf")}},
        {"  a.pdf  ;  ;b.pdf ; ", {U("a.pdf"), U("b.pdf")}},
        {"<<DIR>>/r<<ID>>.pdf; <<DOC|none.pdf>>", {U("/srv/d/r7.pdf"), U("none.pdf")}},
        {"<<DOC>>;c.pdf", {U("c.pdf")}}, // a part that merges to nothing is no attachment
        {"<<SEMI>>", {U("x;y.pdf")}},    // a value's ";" does not split
        {"<<DOC|a;b>>", {U("a;b")}},     // nor one inside a tag
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Attachment_Paths(fields, U(c.box)), c.expected) << c.box;
}

// List-Unsubscribe-Post is added only when one of the URIs has an https scheme, in any case. A
// mailto or an http URI alone gives just List-Unsubscribe. Bare URIs are wrapped in angle
// brackets, and spaces and é are percent-encoded. Each run of CR and LF becomes one space, so the
// Bcc text stays inside the one header line. A blank value gives no header.
TEST(UnsubscribeHeaders, OneClickOnlyWithAnHttpsUri) {
    const QByteArray post = "List-Unsubscribe-Post: List-Unsubscribe=One-Click";
    const struct {
        const char *value;
        QByteArrayList expected;
    } cases[] = {
        {"<mailto:leave@example.com?subject=7>",
         {"List-Unsubscribe: <mailto:leave@example.com?subject=7>"}},
        {"<mailto:l@e.com>, <https://e.com/leave/7>",
         {"List-Unsubscribe: <mailto:l@e.com>, <https://e.com/leave/7>", post}},
        {"<HTTPS://e.com/x>", {"List-Unsubscribe: <HTTPS://e.com/x>", post}},
        {"<http://e.com/x>", {"List-Unsubscribe: <http://e.com/x>"}},
        {"https://e.com/x, mailto:l@e.com",
         {"List-Unsubscribe: <https://e.com/x>, <mailto:l@e.com>", post}},
        {"<https://e.com/a b\xc3\xa9>", {"List-Unsubscribe: <https://e.com/a%20b%C3%A9>", post}},
        {"<mailto:l@e.com>\r\nBcc: victim@e.com\n\nbody",
         {"List-Unsubscribe: <mailto:l@e.com> Bcc: victim@e.com body"}},
        {"  \t ", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Unsubscribe_Headers(U(c.value)), c.expected) << c.value;
}

// Each test gets a fresh temporary folder, which tests pass to Fill_Message as the base for
// relative image and attachment paths.
class RichMail : public ::testing::Test {
protected:
    QTemporaryDir dir;

    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Writes the data under the folder, creating its subfolders, and returns the full path for
    // tests that need an absolute one.
    QString file(const char *name, const QByteArray &data) {
        const QString path = dir.filePath(U(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(TestEnv::writeFile(path, data));
        return path;
    }

    // Gives every test's message the same sender and one recipient, so encoded messages differ
    // only in what Fill_Message puts in.
    static TmsMessage &Addressed(TmsMessage &m) {
        m.Sender().setAddress("from@example.com");
        m.Recipients().AddAddress("to@example.com", {});
        return m;
    }

    // The message as Python's email and html.parser read it.
    QJsonObject Read(TmsMessage &message) {
        // The encoded message always goes to the same file, so each call overwrites the last. The
        // JSON comes from the script's stdout, and output that does not parse leaves an empty
        // object that fails the checks that follow.
        const QString eml = dir.filePath(QStringLiteral("out.eml"));
        EXPECT_TRUE(TestEnv::writeFile(eml, EncodeMessage(message)));
        const TestEnv::ProcessResult r =
            TestEnv::run(TestEnv::pythonPath(), {QStringLiteral(COMPOSE_READ_RICH_MAIL), eml});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        return QJsonDocument::fromJson(r.out).object();
    }
};

// A missing key or a non-array value gives an empty list, because QJsonValue::toArray returns an
// empty array then.
QStringList Strings(const QJsonValue &v) {
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out.append(e.toString());
    return out;
}

// The record every RichMail test merges. EmailId becomes the recipient, Name and Site hold markup
// and a javascript link, and Nick is empty, so <<NICK|friend>> takes its default.
const QList<MergeField> &Record() {
    static const QList<MergeField> fields = {{U("EmailId"), U("ann@example.com")},
                                             {U("Name"), U("<script>alert('x')</script> & \"Co\"")},
                                             {U("Site"), U("javascript:alert(1)")},
                                             {U("Ref"), U("r7")},
                                             {U("Nick"), U("")}};
    return fields;
}

// Relative image paths resolve against the folder given to Fill_Message. The logo is linked twice
// by relative path and once by absolute path, yet becomes one part, so there are two image parts
// in all. The remote image keeps its URL, and the missing one keeps its path and is reported. The
// attachment box is merged before lookup, so the reported name is missing-r7.pdf.
TEST_F(RichMail, MarkdownWithImagesAttachmentsAndUnsubscribe) {
    file("img/logo.png", "\x89PNG fake logo");
    file("img/dot.gif", "GIF89a fake");
    file("report.pdf", "%PDF-1.4 fake");
    RichTemplate t;
    t.format = BodyFormat::Markdown;
    t.subject = U("For <<NAME>>");
    t.body = {U("# Hello <<NICK|friend>>"),
              U(""),
              U("![logo](img/logo.png) ![again](img/logo.png) ![dot](<img/dot.gif>)"),
              U("![remote](https://e.com/r.png) ![gone](img/missing.png) ![mark](<") +
                  dir.filePath(U("img/logo.png")) + U(">)"),
              U(""),
              U("Dear **<<NAME>>**, see [your page](<<SITE>>) or [here](https://e.com/<<REF>>) "
                "or [home](") +
                  dir.path() + U("/index.html)."),
              U(""),
              U("- one"),
              U("- two")};
    t.attachments = U("report.pdf ; missing-<<REF>>.pdf");
    t.unsubscribe = U("<mailto:leave@example.com?subject=<<REF>>>, <https://e.com/leave/<<REF>>>");

    const RichMerge merged = Merge_Rich(t, Record());
    EXPECT_EQ(merged.to, U("ann@example.com"));
    TmsMessage message;
    const BuildReport report = Fill_Message(Addressed(message), merged, dir.path());
    EXPECT_EQ(report.missingAttachments, QStringList{U("missing-r7.pdf")});
    EXPECT_EQ(report.missingImages, QStringList{U("img/missing.png")});

    const QJsonObject mail = Read(message);
    EXPECT_EQ(mail[U("tree")].toString(),
              U("multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,"
                "image/png,image/gif)),application/pdf)"));
    EXPECT_TRUE(mail[U("defects")].toArray().isEmpty()) << QJsonDocument(mail).toJson().constData();
    EXPECT_EQ(Strings(mail[U("attachments")]), QStringList{U("report.pdf")});
    // The plain twin is the rendered text, values as they are: no Markdown
    // marks, an image as its alt text, never a path of this machine.
    const QString plain = mail[U("plain")].toString();
    EXPECT_EQ(plain, U("Hello friend\n\nlogo again dot remote gone mark\n\n"
                       "Dear <script>alert('x')</script> & \"Co\", see your page or here "
                       "<https://e.com/r7> or home.\n\n* one\n* two\n"));
    EXPECT_FALSE(plain.contains(dir.path()) || plain.contains(U("img/")));
    EXPECT_EQ(mail[U("relatedType")].toString(), U("text/html"));
    // One part per distinct image, each referenced by its cid.
    const QStringList cids = Strings(mail[U("cids")]);
    ASSERT_EQ(cids.size(), 2);
    EXPECT_EQ(Strings(mail[U("srcs")]),
              QStringList({U("cid:") + cids[0], U("cid:") + cids[0], U("cid:") + cids[1],
                           U("https://e.com/r.png"), U("img/missing.png"), U("cid:") + cids[0]}));
    // Hostile values are text, never elements or a script link.
    const QStringList tags = Strings(mail[U("tags")]);
    EXPECT_FALSE(tags.contains(U("script")));
    EXPECT_TRUE(tags.contains(U("h1")) && tags.contains(U("ul")) && tags.contains(U("strong")));
    // Site's javascript link became #. The local index.html link keeps its path in the HTML,
    // though the plain twin shows only its text.
    EXPECT_EQ(Strings(mail[U("hrefs")]),
              QStringList({U("#"), U("https://e.com/r7"), dir.path() + U("/index.html")}));
    EXPECT_TRUE(mail[U("htmlText")].toString().contains(U("<script>alert('x')</script> & \"Co\"")));
    EXPECT_EQ(mail[U("unsubscribe")].toString(),
              U("<mailto:leave@example.com?subject=r7>, <https://e.com/leave/r7>"));
    EXPECT_EQ(mail[U("unsubscribePost")].toString(), U("List-Unsubscribe=One-Click"));
}

// An HTML body goes as written, with its values escaped. With no local image and no attachment the
// tree is just the plain and HTML alternatives, and the remote img keeps its src.
TEST_F(RichMail, HtmlGoesAsWrittenWithAPlainRendering) {
    RichTemplate t;
    t.format = BodyFormat::Html;
    t.subject = U("Hi");
    t.body = {U("<p>Dear <<NAME>>,</p>"), U("<p>Visit <a href=\"<<SITE>>\">us</a> or "),
              U("<a href=\"https://e.com/u/<<REF>>\" title='<<NAME>>'>your page</a>.</p>"),
              U("<ul><li>one</li><li>two</li></ul>"), U("<img src=\"https://e.com/x.png\">")};
    t.unsubscribe = U("<mailto:leave@example.com>");
    TmsMessage message;
    const BuildReport report =
        Fill_Message(Addressed(message), Merge_Rich(t, Record()), dir.path());
    EXPECT_TRUE(report.missingImages.isEmpty());

    const QJsonObject mail = Read(message);
    EXPECT_EQ(mail[U("tree")].toString(), U("multipart/alternative(text/plain,text/html)"));
    EXPECT_EQ(mail[U("plain")].toString(),
              U("Dear <script>alert('x')</script> & \"Co\",\n\nVisit us or your page "
                "<https://e.com/u/r7>.\n\n* one\n* two\n"));
    EXPECT_EQ(Strings(mail[U("tags")]),
              QStringList({U("p"), U("p"), U("a"), U("a"), U("ul"), U("li"), U("li"), U("img")}));
    EXPECT_EQ(Strings(mail[U("hrefs")]), QStringList({U("#"), U("https://e.com/u/r7")}));
    EXPECT_EQ(Strings(mail[U("srcs")]), QStringList{U("https://e.com/x.png")});
    // The fourth element is the second link. The indexes pick its title attribute, whose value
    // Python decodes back to Name exactly.
    const QJsonArray link = mail[U("elementAttrs")].toArray()[3].toArray();
    EXPECT_EQ(link[1].toArray()[1].toArray()[1].toString(),
              U("<script>alert('x')</script> & \"Co\""));
    EXPECT_EQ(mail[U("unsubscribe")].toString(), U("<mailto:leave@example.com>"));
    // The only URI is a mailto, so no one-click header is added.
    EXPECT_TRUE(mail[U("unsubscribePost")].isNull());
}

// Merging an empty template with no fields still yields both alternatives, with plain first.
TEST_F(RichMail, EmptyRichBodyStillPutsPlainFirst) {
    RichTemplate t;
    t.format = BodyFormat::Html;
    TmsMessage message;
    Fill_Message(Addressed(message), Merge_Rich(t, {}), dir.path());
    EXPECT_EQ(Read(message)[U("tree")].toString(),
              U("multipart/alternative(text/plain,text/html)"));
}

// What the send run filled before: subject, merged body lines, the one
// attachment when it exists. A plain template must give the same bytes.
TEST_F(RichMail, PlainBodiesGoOutAsBefore) {
    const QString pdf = file("a b.pdf", "%PDF fake");
    // Date, Message-ID and boundaries differ from one message to the next.
    const auto Normalised = [](const QByteArray &text) {
        // Drops the Date and Message-ID lines and every run of eight digits, where boundaries
        // differ, so two messages built apart compare byte for byte.
        static const QRegularExpression variable(QStringLiteral("^(Date|Message-ID): .*$|\\d{8}"),
                                                 QRegularExpression::MultilineOption);
        return QString::fromUtf8(text).replace(variable, QString());
    };
    // The template's format is left at its default and no unsubscribe is set. The test runs once
    // without and once with the attachment.
    for (const bool attach : {false, true}) {
        RichTemplate t;
        t.subject = U("Hi <<NAME>>");
        t.body = {U("Dear <<NAME>>,"), U("."), U("Caf\xc3\xa9 <<NICK|friend>>")};
        t.attachments = attach ? pdf : QString();
        TmsMessage now;
        const RichMerge merged = Merge_Rich(t, Record());
        Fill_Message(Addressed(now), merged, {});

        TmsMessage before;
        // The reference is filled by hand with the merged values unescaped, as a plain body
        // carries them.
        Addressed(before).setSubject(U("Hi <script>alert('x')</script> & \"Co\"").toUtf8());
        before.setBody({"Dear <script>alert('x')</script> & \"Co\",", ".", "Caf\xc3\xa9 friend"});
        if (attach)
            before.Attachments().AddFile(pdf);
        EXPECT_EQ(Normalised(EncodeMessage(now)), Normalised(EncodeMessage(before))) << attach;
        // With no unsubscribe value the fill adds no extra headers.
        EXPECT_TRUE(now.Headers().isEmpty());
    }
}

// Fill_Message is called twice on one message. The first fill's List-Unsubscribe line is replaced,
// not added to, and a header set beforehand stays first.
TEST_F(RichMail, RefillingReplacesTheUnsubscribeHeaders) {
    TmsMessage message;
    message.Headers().append("X-Keep: 1");
    RichMerge merged;
    merged.unsubscribe = U("<https://e.com/1>");
    Fill_Message(message, merged);
    merged.unsubscribe = U("<mailto:a@e.com>");
    Fill_Message(message, merged);
    EXPECT_EQ(message.Headers(),
              QByteArrayList({"X-Keep: 1", "List-Unsubscribe: <mailto:a@e.com>"}));
}

} // namespace
