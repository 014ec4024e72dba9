// Each body format sent through the SMTP client to aiosmtpd on 127.0.0.1
// and read back from the stored files by Python's email.
#include "compose/RichMessage.h"

#include "mail/message/Message.h"
#include "net/NetTestSupport.h"
#include "net/Smtp.h"
#include "utils/TestEnv.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// One message to send: the template and the record merged into it.
struct Sent {
    RichTemplate tmpl;
    QList<MergeField> fields;
};

// Each record merged, filled and sent to aiosmtpd over one connection, then
// read back from the stored files by Python, in the order sent.
QList<QJsonObject> SendAndRead(const QList<Sent> &sends, const QString &baseDir) {
    // If aiosmtpd does not start, the test fails here and returns no mails, so the callers' size
    // checks fail as well.
    NetTest::AiosmtpdStore server;
    if (!server.start()) {
        ADD_FAILURE() << "aiosmtpd did not start";
        return {};
    }
    TmsSMTP smtp;
    // One message object serves every send, so its recipients are cleared each time and only the
    // merged EmailId is addressed.
    TmsMessage message;
    smtp.setMailMessage(&message);
    smtp.setWinsockLoaded(true);
    smtp.setServer(server.address());
    smtp.setTimeOut(30);
    // All messages go over this one connection, opened before the loop and closed after it.
    smtp.Connect();
    for (const Sent &sent : sends) {
        const RichMerge merged = Merge_Rich(sent.tmpl, sent.fields);
        message.Recipients().Clear();
        message.Sender().setAddress("from@example.com");
        message.Recipients().AddAddress(merged.to.toUtf8());
        // Each fill uses the same base folder for relative images and attachments. The report must
        // be empty because every file the cases name exists.
        const BuildReport report = Fill_Message(message, merged, baseDir);
        EXPECT_TRUE(report.missingAttachments.isEmpty() && report.missingImages.isEmpty());
        smtp.Send();
    }
    smtp.Disconnect();

    QElapsedTimer clock;
    clock.start();
    // Stored files can lag behind Disconnect. The loop polls every 50 ms, for at most 20 seconds,
    // until there is one file per send. If they never come, the caller's size check fails.
    while (server.messageFiles().size() < sends.size() && clock.elapsed() < 20000)
        QThread::msleep(50);
    QList<QJsonObject> mails;
    // Each stored file is read by the same Python script as the RichMail tests, and a failed run
    // adds an empty object.
    for (const QString &file : server.messageFiles()) {
        const TestEnv::ProcessResult r =
            TestEnv::run(TestEnv::pythonPath(), {QStringLiteral(COMPOSE_READ_RICH_MAIL), file});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        mails.append(QJsonDocument::fromJson(r.out).object());
    }
    return mails;
}

// Sends one message per body format in a single run. It checks each one's part tree, plain twin
// and unsubscribe headers as Python reads them after the SMTP trip.
TEST(RichSend, EachFormatArrivesWithItsPartTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(U("logo.png")), "\x89PNG fake"));
    // terms.txt and the bodies hold lines that are a lone dot or start with one. SMTP ends the
    // data at a lone-dot line, so these arriving intact shows the client escapes such lines on the
    // wire.
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(U("terms.txt")), "Terms.\r\n.\r\nEnd.\r\n"));
    const QList<MergeField> fields = {{U("EmailId"), U("ann@example.com")},
                                      {U("Name"), U("<b>Ann</b> & \"Co\"")},
                                      {U("Ref"), U("r1")}};
    const struct {
        BodyFormat format;
        QStringList body;
        const char *attachments;
        const char *tree;
        const char *plain;
    } cases[] = {
        {BodyFormat::Plain,
         {U("Dear <<NAME>>,"), U("."), U(".line")},
         "",
         "text/plain",
         "Dear <b>Ann</b> & \"Co\",\n.\n.line\n"},
        {BodyFormat::Markdown,
         {U("Dear *<<NAME>>*,"), U(""), U(".dot line"), U(""), U("![logo](logo.png)")},
         "terms.txt",
         "multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/"
         "png)),text/plain)",
         "Dear <b>Ann</b> & \"Co\",\n\n.dot line\n\nlogo\n"},
        {BodyFormat::Html,
         {U("<p>Dear <<NAME>>,</p>"), U("<p>.<a href=\"https://e.com/<<REF>>\">page</a></p>")},
         "",
         "multipart/alternative(text/plain,text/html)",
         "Dear <b>Ann</b> & \"Co\",\n\n.page <https://e.com/r1>\n"},
    };

    QList<Sent> sends;
    for (const auto &c : cases) {
        RichTemplate t;
        t.format = c.format;
        t.subject = U("To <<NAME>>");
        t.body = c.body;
        t.attachments = U(c.attachments);
        // Every case has an https unsubscribe URI, so each mail must arrive with the one-click
        // header.
        t.unsubscribe = U("<https://e.com/leave/<<REF>>>");
        sends.append({t, fields});
    }
    const QList<QJsonObject> mails = SendAndRead(sends, dir.path());
    ASSERT_EQ(mails.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const QJsonObject &mail = mails[i];
        EXPECT_EQ(mail[U("tree")].toString(), U(cases[i].tree));
        EXPECT_EQ(mail[U("plain")].toString(), U(cases[i].plain));
        EXPECT_EQ(mail[U("unsubscribe")].toString(), U("<https://e.com/leave/r1>"));
        EXPECT_EQ(mail[U("unsubscribePost")].toString(), U("List-Unsubscribe=One-Click"));
        EXPECT_TRUE(mail[U("defects")].toArray().isEmpty())
            << QJsonDocument(mail).toJson().constData();
        if (cases[i].format == BodyFormat::Markdown) {
            EXPECT_EQ(mail[U("relatedType")].toString(), U("text/html"));
        }
        if (cases[i].format != BodyFormat::Plain) {
            // Name's <b> tags arrive as text in the HTML part, never as a b element.
            EXPECT_TRUE(mail[U("htmlText")].toString().contains(U("<b>Ann</b> & \"Co\"")));
            EXPECT_FALSE(mail[U("tags")].toArray().contains(U("b")));
        }
    }
}

// Values in a link's query, in its path and as the whole link, in HTML and
// Markdown, and in the List-Unsubscribe URI: urllib.parse decodes each
// back to the value itself.
TEST(RichSend, LinksCarryAnyValue) {
    // Each value holds characters that mean something in a URL: &, #, ?, /, a space, %, +,
    // non-ASCII letters, comma and semicolon, or a whole URL with query and fragment.
    const char *values[] = {"Smith & Sons", "a#b", "x?y=1",  "a/b",  "two words",
                            "100%",         "1+1", "Straße", "ë,;é", "https://e.com/p?a=1&b=2#f"};
    // Both bodies carry the same three links in order: V in a query, V as a path segment and a
    // fragment, and V as the whole link. The Markdown body is one line; the HTML body is two lines
    // with mixed quotes.
    const QStringList bodies[] = {
        {U("[q](https://shop.example.com/invite?v=<<V>>&k=1) [p](https://shop.example.com/p/"
           "<<V>>/end#<<V>>) [w](<<V>>)")},
        {U("<a href=\"https://shop.example.com/invite?v=<<V>>&amp;k=1\">q</a>"),
         U("<a href='https://shop.example.com/p/<<V>>/end#<<V>>'>p</a> <a href=\"<<V>>\">w</a>")}};
    QList<Sent> sends;
    QList<QString> sentValues;
    // Ten values in two formats give twenty sends, and the script send makes twenty-one.
    // sentValues holds the value of each send at the same index, matching the read order.
    for (const char *value : values)
        for (qsizetype b = 0; b < 2; ++b) {
            RichTemplate t;
            t.format = b == 0 ? BodyFormat::Markdown : BodyFormat::Html;
            t.body = bodies[b];
            t.unsubscribe =
                U("<https://e.com/leave?v=<<V>>&k=1>, <mailto:leave@e.com?subject=<<V>>>");
            sends.append({t, {{U("EmailId"), U("ann@example.com")}, {U("V"), U(value)}}});
            sentValues.append(U(value));
        }
    // A script as the whole link becomes "#", wherever else it is a value.
    RichTemplate script;
    script.format = BodyFormat::Markdown;
    script.body = bodies[0];
    sends.append(
        {script, {{U("EmailId"), U("ann@example.com")}, {U("V"), U("javascript:alert(1)")}}});
    sentValues.append(U("javascript:alert(1)"));

    const QList<QJsonObject> mails = SendAndRead(sends, {});
    ASSERT_EQ(mails.size(), sends.size());
    for (qsizetype i = 0; i < mails.size(); ++i) {
        const QString &v = sentValues[i];
        const QJsonObject &mail = mails[i];
        const QJsonArray hrefs = mail[U("hrefs")].toArray();
        const QJsonArray parts = mail[U("hrefParts")].toArray();
        // One entry per link, in body order: query, path, whole link.
        ASSERT_EQ(parts.size(), 3) << mail[U("html")].toString().toStdString();
        const QJsonObject query = parts[0].toObject();
        EXPECT_EQ(query[U("query")].toArray(),
                  QJsonArray({QJsonArray({U("v"), v}), QJsonArray({U("k"), U("1")})}))
            << v.toStdString();
        const QJsonObject path = parts[1].toObject();
        // A / in the value is encoded, so it stays one segment between p and end.
        EXPECT_EQ(path[U("segments")].toArray(), QJsonArray({U(""), U("p"), v, U("end")}))
            << v.toStdString();
        // The fragment read back is the value as QUrl::toPercentEncoding encodes it.
        EXPECT_EQ(path[U("fragment")].toString(), QString::fromLatin1(QUrl::toPercentEncoding(v)));
        const bool script = v.startsWith(U("javascript"));
        // A value that is the whole link reaches the href unchanged unless it starts with
        // javascript.
        EXPECT_EQ(hrefs[2].toString(), script ? U("#") : v);
        if (script)
            continue;
        const QJsonArray leave = mail[U("unsubscribeParts")].toArray();
        ASSERT_EQ(leave.size(), 2) << mail[U("unsubscribe")].toString().toStdString();
        EXPECT_EQ(leave[0].toObject()[U("query")].toArray(),
                  QJsonArray({QJsonArray({U("v"), v}), QJsonArray({U("k"), U("1")})}));
        EXPECT_EQ(leave[1].toObject()[U("query")].toArray(),
                  QJsonArray({QJsonArray({U("subject"), v})}));
        // The plain twin shows the link as sent.
        EXPECT_TRUE(mail[U("plain")].toString().contains(U("q <") + hrefs[0].toString() + u'>'))
            << mail[U("plain")].toString().toStdString();
    }
}

} // namespace
