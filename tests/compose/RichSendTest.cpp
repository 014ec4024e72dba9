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

#include <gtest/gtest.h>

namespace {

QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

TEST(RichSend, EachFormatArrivesWithItsPartTree) {
    QTemporaryDir dir;
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(U("logo.png")), "\x89PNG fake"));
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
         "Dear *<b>Ann</b> & \"Co\"*,\n\n.dot line\n\n![logo](logo.png)\n"},
        {BodyFormat::Html,
         {U("<p>Dear <<NAME>>,</p>"), U("<p>.<a href=\"https://e.com/<<REF>>\">page</a></p>")},
         "",
         "multipart/alternative(text/plain,text/html)",
         "Dear <b>Ann</b> & \"Co\",\n\n.page <https://e.com/r1>\n"},
    };

    NetTest::AiosmtpdStore server;
    ASSERT_TRUE(server.start());
    TmsSMTP smtp;
    TmsMessage message;
    smtp.setMailMessage(&message);
    smtp.setWinsockLoaded(true);
    smtp.setServer(server.address());
    smtp.setTimeOut(30);
    smtp.Connect();
    for (const auto &c : cases) {
        RichTemplate t;
        t.format = c.format;
        t.subject = U("To <<NAME>>");
        t.body = c.body;
        t.attachments = U(c.attachments);
        t.unsubscribe = U("<https://e.com/leave/<<REF>>>");
        const RichMerge merged = Merge_Rich(t, fields);
        message.Recipients().Clear();
        message.Sender().setAddress("from@example.com");
        message.Recipients().AddAddress(merged.to.toUtf8());
        const BuildReport report = Fill_Message(message, merged, dir.path());
        EXPECT_TRUE(report.missingAttachments.isEmpty() && report.missingImages.isEmpty());
        smtp.Send();
    }
    smtp.Disconnect();

    QElapsedTimer clock;
    clock.start();
    while (server.messageFiles().size() < qsizetype(std::size(cases)) && clock.elapsed() < 20000)
        QThread::msleep(50);
    const QStringList files = server.messageFiles();
    ASSERT_EQ(files.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < files.size(); ++i) {
        const TestEnv::ProcessResult r =
            TestEnv::run(TestEnv::pythonPath(), {QStringLiteral(COMPOSE_READ_RICH_MAIL), files[i]});
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const QJsonObject mail = QJsonDocument::fromJson(r.out).object();
        EXPECT_EQ(mail[U("tree")].toString(), U(cases[i].tree));
        EXPECT_EQ(mail[U("plain")].toString(), U(cases[i].plain));
        EXPECT_EQ(mail[U("unsubscribe")].toString(), U("<https://e.com/leave/r1>"));
        EXPECT_EQ(mail[U("unsubscribePost")].toString(), U("List-Unsubscribe=One-Click"));
        EXPECT_TRUE(mail[U("defects")].toArray().isEmpty()) << r.out.constData();
        if (cases[i].format != BodyFormat::Plain) {
            EXPECT_TRUE(mail[U("htmlText")].toString().contains(U("<b>Ann</b> & \"Co\"")));
            EXPECT_FALSE(mail[U("tags")].toArray().contains(U("b")));
        }
    }
}

} // namespace
