// posmeran-cli run: a project's send run offscreen against aiosmtpd; the
// status log on stdout, the error list on stderr, the exit status.
#include "maillist/database/DatabaseTypes.h"
#include "utils/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class RunCli : public ::testing::Test {
protected:
    QTemporaryDir dir;   // project, list, template, attachment
    QTemporaryDir store; // what the server received
    QProcess server;
    QString port;

    void SetUp() override {
        server.start(
            TestEnv::pythonPath(),
            {TestEnv::testSourceDir() + QStringLiteral("/app/send_run_smtpd.py"), store.path()});
        ASSERT_TRUE(server.waitForStarted(10000));
        QByteArray line;
        while (!line.contains('\n') && server.waitForReadyRead(10000))
            line += server.readAll();
        ASSERT_TRUE(line.startsWith("PORT ")) << line.constData();
        port = QString::fromLatin1(line.mid(5).trimmed());
        ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("a.bin")), "attached bytes"));
        ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                                       "Subject:\r\nHello <<NAME>>\r\nMessage:\r\n"
                                       "Dear <<NAME>>,\r\nsee the file.\r\n"));
    }

    void TearDown() override {
        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished();
    }

    // The 14 lines of a project over the given list, with relative paths.
    QString project(const QByteArray &list) {
        EXPECT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("list.csv")), list));
        const QStringList lines = {QStringLiteral("[Posmeran Project Info]"),
                                   QStringLiteral("Text;"),
                                   QString::number(DatabaseTypes::TextIndex),
                                   QStringLiteral("list.csv"),
                                   {},
                                   {},
                                   QStringLiteral("letter.pmg"),
                                   QStringLiteral("<<FILE>>"),
                                   QStringLiteral("127.0.0.1:") + port,
                                   port,
                                   QStringLiteral("Sender"),
                                   QStringLiteral("sender@example.org"),
                                   QStringLiteral("False"),
                                   QStringLiteral("<<FILE>>")};
        const QString path = dir.filePath(QStringLiteral("mailing.pmj"));
        EXPECT_TRUE(TestEnv::writeFile(
            path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit()));
        return path;
    }

    TestEnv::ProcessResult run(const QString &projectFile, const QStringList &extra = {}) {
        return TestEnv::run(TestEnv::cliPath(),
                            QStringList{QStringLiteral("run"), projectFile} + extra, {}, 120000,
                            dir.path());
    }

    int received() const {
        return int(QDir(store.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
    }

    static QStringList lines(const QByteArray &out) {
        return QString::fromLocal8Bit(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

const QByteArray ThreePeople = "EMAILID,NAME,FILE\r\n"
                               "ann@example.org,Ann,a.bin\r\n"
                               "bob@example.org,Bob,\r\n"
                               "cy@example.org,Cy,\r\n";

TEST_F(RunCli, SendsTheProjectAndPrintsTheStatusLog) {
    const TestEnv::ProcessResult r = run(project(ThreePeople));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    const QString server = QStringLiteral("127.0.0.1:") + port;
    QStringList expected = {QStringLiteral("Setting Program Items"),
                            QStringLiteral("Setting Server Items"),
                            QStringLiteral("Activating SMTP ") + server,
                            QStringLiteral("Opening SMTP Mail Port to ") + server};
    for (int n = 1; n <= 3; ++n) {
        expected.append(QStringLiteral("Rec: %1..Mailing to %2@example.org")
                            .arg(n)
                            .arg(QStringList{"ann", "bob", "cy"}.at(n - 1)));
        expected += {QStringLiteral("Preparing Mail..."), QStringLiteral("Sending Mail..."),
                     QStringLiteral("Sent Mail to ") + server};
    }
    expected += {QStringLiteral("Closing SMTP ") + server,
                 QStringLiteral("Closing SMTP Mail Port to ") + server,
                 QStringLiteral("Closed SMTP Mail Port to ") + server,
                 QStringLiteral("Enabling Program Items")};
    EXPECT_EQ(lines(r.out), expected);
    EXPECT_EQ(received(), 3);
}

// The range options, and the test cycle that never contacts the server.
TEST_F(RunCli, RangeAndTestCycle) {
    const QString file = project(ThreePeople);
    TestEnv::ProcessResult r = run(file, {QStringLiteral("--from"), QStringLiteral("2"),
                                          QStringLiteral("--to"), QStringLiteral("3")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(
        lines(r.out).filter(QStringLiteral("Rec: ")),
        (QStringList{"Rec: 2..Mailing to bob@example.org", "Rec: 3..Mailing to cy@example.org"}));
    EXPECT_EQ(received(), 2);

    r = run(file, {QStringLiteral("--test")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("Rec: ")).size(), 3);
    EXPECT_TRUE(lines(r.out).filter(QStringLiteral("SMTP Mail Port")).isEmpty());
    EXPECT_EQ(received(), 2); // nothing more arrived
}

// A refused recipient and a missing attachment: named on stderr, exit 1,
// the others still sent.
TEST_F(RunCli, ErrorsGoToStderrAndSetTheExitStatus) {
    const TestEnv::ProcessResult r = run(project("EMAILID,NAME,FILE\r\n"
                                                 "ann@example.org,Ann,missing.pdf\r\n"
                                                 "reject-bob@example.org,Bob,\r\n"
                                                 "cy@example.org,Cy,\r\n"));
    EXPECT_EQ(r.exitCode, 1);
    const QStringList errors = lines(r.err);
    ASSERT_EQ(errors.size(), 3) << r.err.constData();
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("Rec: 1 to ann@example.org: Attach File "
                                                    "Error: ")))
        << errors[0].toStdString();
    EXPECT_EQ(errors[1],
              QStringLiteral("550 5.1.1 <reject-bob@example.org>: Recipient address rejected"));
    EXPECT_TRUE(errors[2].startsWith(QStringLiteral("Rec: 2 to reject-bob@example.org: ")))
        << errors[2].toStdString();
    EXPECT_TRUE(lines(r.out).contains(QStringLiteral("Enabling Program Items")));
    EXPECT_EQ(received(), 2);
}

TEST_F(RunCli, BadArgumentsAndAMissingProject) {
    TestEnv::ProcessResult r = TestEnv::run(TestEnv::cliPath(), {QStringLiteral("run")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("usage: posmeran-cli run")) << r.err.constData();
    r = TestEnv::run(TestEnv::cliPath(),
                     {QStringLiteral("run"), QStringLiteral("x.pmj"), QStringLiteral("--bogus")});
    EXPECT_EQ(r.exitCode, 2);

    r = run(dir.filePath(QStringLiteral("none.pmj")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    EXPECT_EQ(received(), 0);
}

// The display's scale changes how the window lays out the body, never
// what is sent: the same project run at two scale factors sends the same
// body, its long paragraph one line once a reader joins the flowed lines.
TEST_F(RunCli, TheBodyIsTheSameAtAnyScale) {
    QByteArray paragraph = "Dear <<NAME>>,";
    for (int i = 0; paragraph.size() < 200; ++i)
        paragraph += " sentence" + QByteArray::number(i);
    ASSERT_TRUE(
        TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                           "Subject:\r\nHello\r\nMessage:\r\n" + paragraph + "\r\nBye\r\n"));
    const QString file = project("EMAILID,NAME,FILE\r\nann@example.org,Ann,\r\n");
    const QByteArray saved = qgetenv("QT_SCALE_FACTOR");
    QList<QByteArray> bodies;
    for (const char *scale : {"1", "2.5"}) {
        qputenv("QT_SCALE_FACTOR", scale);
        const TestEnv::ProcessResult r = run(file);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        const QStringList eml = QDir(store.path()).entryList({QStringLiteral("*.eml")});
        ASSERT_EQ(eml.size(), 1);
        const QString path = QDir(store.path()).filePath(eml.first());
        const QByteArray text = TestEnv::readFile(path);
        bodies.append(text.mid(text.indexOf("\r\n\r\n")));
        const TestEnv::ProcessResult read =
            TestEnv::run(TestEnv::pythonPath(),
                         {TestEnv::testSourceDir() + QStringLiteral("/app/read_mail.py"), path});
        ASSERT_EQ(read.exitCode, 0) << read.err.constData();
        const QJsonObject mail = QJsonDocument::fromJson(read.out).array().at(0).toObject();
        // (The advertisement lines may follow.)
        const QString unflowed = mail[QStringLiteral("unflowed")].toString();
        EXPECT_TRUE(unflowed.startsWith(QString::fromLatin1(paragraph).replace(
                                            QStringLiteral("<<NAME>>"), QStringLiteral("Ann")) +
                                        QStringLiteral("\nBye\n")))
            << unflowed.toStdString();
        EXPECT_LE(mail[QStringLiteral("longest")].toInt(), 78);
        QFile::remove(path);
    }
    if (saved.isNull())
        qunsetenv("QT_SCALE_FACTOR");
    else
        qputenv("QT_SCALE_FACTOR", saved);
    EXPECT_EQ(bodies[0], bodies[1]);
}

} // namespace
