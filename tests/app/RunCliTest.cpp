// posmeran-cli run: a project's send run offscreen against aiosmtpd; the
// status log on stdout, the error list on stderr, the exit status.
#include "maillist/database/DatabaseTypes.h"
#include "sendrun/Journal.h"
#include "utils/TestEnv.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include <gtest/gtest.h>

namespace {

// Each test gets its own Python SMTP server and a project folder with the shared attachment and
// template. project writes the project file over a given list. run invokes the command-line tool
// from the project folder, and received counts the messages the server has stored.
class RunCli : public ::testing::Test {
protected:
    QTemporaryDir dir;   // project, list, template, attachment
    QTemporaryDir store; // what the server received
    QProcess server;
    QString port;

    void SetUp() override {
        // The store folder is passed to the server script; received later counts the .eml files in
        // it.
        server.start(
            TestEnv::pythonPath(),
            {TestEnv::testSourceDir() + QStringLiteral("/app/send_run_smtpd.py"), store.path()});
        ASSERT_TRUE(server.waitForStarted(10000));
        QByteArray line;
        // Reads until a whole line has arrived, since the port may come in several chunks. Ten
        // seconds of silence ends the loop, and the next assertion then fails.
        while (!line.contains('\n') && server.waitForReadyRead(10000))
            line += server.readAll();
        ASSERT_TRUE(line.startsWith("PORT ")) << line.constData();
        // Skips the five characters of "PORT " and trims the newline.
        port = QString::fromLatin1(line.mid(5).trimmed());
        ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("a.bin")), "attached bytes"));
        // The template has a Subject section and a Message section, both using the NAME field.
        ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                                       "Subject:\r\nHello <<NAME>>\r\nMessage:\r\n"
                                       "Dear <<NAME>>,\r\nsee the file.\r\n"));
    }

    void TearDown() override {
        // Closes the server's input first and kills it only if it has not finished within five
        // seconds; the last wait reaps it either way.
        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished();
    }

    // The 14 lines of a project over the given list, with relative paths.
    QString project(const QByteArray &list) {
        EXPECT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("list.csv")), list));
        // The order is: header, type text, type index, list, then two empty lines (table and
        // filter), then template, attachment, server with port, port, reply name, reply address,
        // receipt flag and repeated attachment. The attachment is the FILE field as a tag, so each
        // record names its own file or none.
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
        // Lines are joined with CRLF plus a final CRLF and encoded in the local 8-bit encoding.
        EXPECT_TRUE(TestEnv::writeFile(
            path, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit()));
        return path;
    }

    // Passes "run", the project and any extra flags, with a two-minute timeout. The project folder
    // is the working directory, so relative paths resolve there.
    TestEnv::ProcessResult run(const QString &projectFile, const QStringList &extra = {}) {
        return TestEnv::run(TestEnv::cliPath(),
                            QStringList{QStringLiteral("run"), projectFile} + extra, {}, 120000,
                            dir.path());
    }

    // Files stay in the store across runs within one test, so the count is cumulative.
    int received() const {
        return int(QDir(store.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
    }

    // Empty lines are dropped, so a trailing newline adds no entry.
    static QStringList lines(const QByteArray &out) {
        return QString::fromLocal8Bit(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Record 1 names the attachment written in SetUp. Records 2 and 3 leave FILE empty, so their
// attachment tag resolves to nothing.
const QByteArray ThreePeople = "EMAILID,NAME,FILE\r\n"
                               "ann@example.org,Ann,a.bin\r\n"
                               "bob@example.org,Bob,\r\n"
                               "cy@example.org,Cy,\r\n";

// The run needs no window: with no display platform to be had it still
// sends, and prints the Status page's lines.
TEST_F(RunCli, SendsTheProjectAndPrintsTheStatusLog) {
    // An unknown display platform stops any program that needs a window, so a successful run shows
    // the tool needs none. The old value is restored right after the run, before any check.
    const QByteArray saved = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "no-such-platform");
    const TestEnv::ProcessResult r = run(project(ThreePeople));
    if (saved.isNull())
        qunsetenv("QT_QPA_PLATFORM");
    else
        qputenv("QT_QPA_PLATFORM", saved);
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    const QString server = QStringLiteral("127.0.0.1:") + port;
    // The exact status sequence: setup lines and the connection, then three lines per record
    // numbered from 1, then the closing lines.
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
    // --from and --to are 1-based and inclusive: 2 to 3 mails records 2 and 3 only.
    TestEnv::ProcessResult r = run(file, {QStringLiteral("--from"), QStringLiteral("2"),
                                          QStringLiteral("--to"), QStringLiteral("3")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(
        lines(r.out).filter(QStringLiteral("Rec: ")),
        (QStringList{"Rec: 2..Mailing to bob@example.org", "Rec: 3..Mailing to cy@example.org"}));
    EXPECT_EQ(received(), 2);

    // --test goes through all three records but opens no mail port, so the count stays at the two
    // from the first run.
    r = run(file, {QStringLiteral("--test")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("Rec: ")).size(), 3);
    EXPECT_TRUE(lines(r.out).filter(QStringLiteral("SMTP Mail Port")).isEmpty());
    EXPECT_EQ(received(), 2); // nothing more arrived
}

// A refused recipient and a missing attachment: named on stderr, exit 1,
// the others still sent. The check before the run has warned of the
// attachment first.
TEST_F(RunCli, ErrorsGoToStderrAndSetTheExitStatus) {
    const TestEnv::ProcessResult r = run(project("EMAILID,NAME,FILE\r\n"
                                                 "ann@example.org,Ann,missing.pdf\r\n"
                                                 "reject-bob@example.org,Bob,\r\n"
                                                 "cy@example.org,Cy,\r\n"));
    EXPECT_EQ(r.exitCode, 1);
    QStringList errors = lines(r.err);
    // Four lines: the warning from the check before the run, then record 1's attachment error,
    // then the server's refusal text, then record 2's line.
    ASSERT_EQ(errors.size(), 4) << r.err.constData();
    // takeFirst removes the warning, so the indices below start at the per-record errors.
    EXPECT_EQ(errors.takeFirst(),
              QStringLiteral("Warning: 1 record names an attachment that does not exist: "
                             "record 1 (missing.pdf)"));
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

// A campaign run twice: without a choice nothing is sent and the run says
// how to go on; --resume sends only what is left, --restart everyone again
// and keeps the old journal beside the project.
TEST_F(RunCli, ASecondRunNeedsResumeOrRestart) {
    const QString file = project(ThreePeople);
    // The first run stops after record 2 and leaves a journal named after the project beside it.
    TestEnv::ProcessResult r = run(file, {QStringLiteral("--to"), QStringLiteral("2")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(received(), 2);
    const QString journal = dir.filePath(QStringLiteral("mailing.journal"));
    ASSERT_TRUE(QFile::exists(journal));

    // A plain second run refuses to send. stdout stays empty and nothing is sent, while stderr
    // gives the counts and names both options.
    r = run(file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    EXPECT_TRUE(r.err.contains("2 records sent and 0 whose delivery is unknown"))
        << r.err.constData();
    EXPECT_TRUE(r.err.contains("--resume") && r.err.contains("--restart")) << r.err.constData();
    EXPECT_EQ(received(), 2);

    // --resume skips the two journaled records, reports them as already sent, and mails only
    // record 3.
    r = run(file, {QStringLiteral("--resume")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("..Mailing to")),
              QStringList{"Rec: 3..Mailing to cy@example.org"});
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("Already sent")).size(), 2);
    EXPECT_EQ(received(), 3);

    // --restart sends all three again (3 + 3 = 6) and keeps the previous journal as
    // mailing.journal.1.
    r = run(file, {QStringLiteral("--restart")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(received(), 6);
    EXPECT_TRUE(QFile::exists(journal + QStringLiteral(".1")));
}

// --journal, --per-day over the settings and --failed-csv: the refused
// record is written as a list, the limit stops the run before the fourth.
TEST_F(RunCli, JournalLimitAndFailedRecordsFromFlags) {
    const QString file = project("EMAILID,NAME,FILE\r\n"
                                 "ann@example.org,Ann,\r\n"
                                 "reject-bob@example.org,Bob,\r\n"
                                 "cy@example.org,Cy,\r\n"
                                 "dee@example.org,Dee,\r\n");
    // The journal goes into a subfolder the test never creates, so the tool has to make it.
    const QString journal = dir.filePath(QStringLiteral("elsewhere/run.journal"));
    const QString csv = dir.filePath(QStringLiteral("failed.csv"));
    const TestEnv::ProcessResult r =
        run(file, {QStringLiteral("--journal"), journal, QStringLiteral("--per-day"),
                   QStringLiteral("2"), QStringLiteral("--failed-csv"), csv});
    // A limit of 2 per day ends the run before the fourth record with exit 1: two messages arrive,
    // and the refused record is in the failed list.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(received(), 2);
    EXPECT_TRUE(r.err.contains("Daily limit of 2 reached; it frees at ")) << r.err.constData();
    EXPECT_EQ(Journal::read(journal).countIn(RecordState::Sent), 2);
    // Once --journal is given, no journal appears at the default place beside the project.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("mailing.journal"))));
    const QByteArray failed = TestEnv::readFile(csv);
    // The failed list keeps the original columns and adds Status and Reply; the record's FILE
    // field is empty, hence the double comma.
    EXPECT_TRUE(failed.startsWith("EMAILID,NAME,FILE,Status,Reply\r\n"
                                  "reject-bob@example.org,Bob,,failed,"))
        << failed.constData();

    // A non-numeric rate limit is a usage error, exit 2.
    const TestEnv::ProcessResult bad =
        run(file, {QStringLiteral("--per-minute"), QStringLiteral("lots")});
    EXPECT_EQ(bad.exitCode, 2);
}

// Ctrl-C stops the run as the Stop button does: the message past its
// final "." is unknown, the rest is not sent, the run's last lines are
// printed, and Continue later sends only what is left.
TEST_F(RunCli, CtrlCStopsTheRunAndTheJournalSaysWhatWentOut) {
    const QString file = project("EMAILID,NAME,FILE\r\n"
                                 "ann@example.org,Ann,\r\n"
                                 "slow@example.org,Slow,\r\n"
                                 "cy@example.org,Cy,\r\n");
    QProcess cli;
    cli.setWorkingDirectory(dir.path());
    cli.start(TestEnv::cliPath(), {QStringLiteral("run"), file});
    ASSERT_TRUE(cli.waitForStarted(10000));
    QByteArray out;
    // The server answers the slow message after 3 s: stop while it waits.
    while (!out.contains("Rec: 2..") && cli.waitForReadyRead(10000))
        out += cli.readAllStandardOutput();
    // Fails early if stdout never reached record 2 within the waits.
    ASSERT_TRUE(out.contains("Rec: 2..Mailing to slow@example.org")) << out.constData();
    // Stop once the server holds the whole message, past its final ".".
    const QString commands = store.filePath(QStringLiteral("commands.txt"));
    QElapsedTimer waited;
    waited.start();
    while (!TestEnv::readFile(commands).contains("HOLD slow@example.org") &&
           !waited.hasExpired(20000))
        QThread::msleep(20);
    ASSERT_TRUE(TestEnv::readFile(commands).contains("HOLD slow@example.org"));
    ::kill(pid_t(cli.processId()), SIGINT);
    // SIGINT must end the tool normally with exit 1, not kill it, and its closing lines must still
    // be printed.
    ASSERT_TRUE(cli.waitForFinished(20000));
    out += cli.readAllStandardOutput();
    const QByteArray err = cli.readAllStandardError();
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(cli.exitCode(), 1);
    EXPECT_TRUE(out.contains("SEND MAIL ABORTED BY USER...")) << out.constData();
    EXPECT_TRUE(out.endsWith("Enabling Program Items\n")) << out.constData();
    EXPECT_FALSE(out.contains("Rec: 3..")) << out.constData();
    // Record 2 was fully handed over when the run stopped, so its delivery is reported as unknown
    // on stderr.
    EXPECT_TRUE(err.contains("Unknown: record 2 <slow@example.org>")) << err.constData();
    // Journal keys are the 1-based record numbers: record 1 is sent, record 2 is unknown, and
    // record 3 was never attempted, so it is absent.
    const JournalContents held = Journal::read(dir.filePath(QStringLiteral("mailing.journal")));
    EXPECT_EQ(held.records.value(1).state, RecordState::Sent);
    EXPECT_EQ(held.records.value(2).state, RecordState::Unknown);
    EXPECT_FALSE(held.records.contains(3));

    // --resume skips both the sent record and the unknown one, mailing only record 3.
    const TestEnv::ProcessResult r = run(file, {QStringLiteral("--resume")});
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("..Mailing to")),
              QStringList{"Rec: 3..Mailing to cy@example.org"});
}

TEST_F(RunCli, BadArgumentsAndAMissingProject) {
    // Usage errors exit 2: no project argument, or an unknown flag. The unknown flag gives 2
    // rather than the 1 a missing project gives.
    TestEnv::ProcessResult r = TestEnv::run(TestEnv::cliPath(), {QStringLiteral("run")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("usage: posmeran-cli run")) << r.err.constData();
    r = TestEnv::run(TestEnv::cliPath(),
                     {QStringLiteral("run"), QStringLiteral("x.pmj"), QStringLiteral("--bogus")});
    EXPECT_EQ(r.exitCode, 2);

    // A project file that does not exist is a run failure: exit 1, a message on stderr and nothing
    // on stdout.
    r = run(dir.filePath(QStringLiteral("none.pmj")));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
    EXPECT_EQ(received(), 0);
}

// A range that ends before it starts is a usage error, not a quiet run of
// nothing; a test cycle with an OAuth2 account that never signed in runs,
// as it connects to nothing.
TEST_F(RunCli, AnEmptyRangeFailsAndATestCycleNeedsNoSignIn) {
    const QString file = project(ThreePeople);
    // The reversed range is refused with exit 2 before anything is printed on stdout.
    TestEnv::ProcessResult r = run(file, {QStringLiteral("--from"), QStringLiteral("5"),
                                          QStringLiteral("--to"), QStringLiteral("2")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("--from 5 comes after --to 2")) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();

    // Points the config home at a temporary folder holding settings for OAuth2 security and a
    // user, but no sign-in.
    QTemporaryDir config;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    // qgetenv alone cannot tell an unset variable from an empty one, so whether it was set is
    // recorded separately for the restore.
    const bool hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("Trevannic"))));
    ASSERT_TRUE(TestEnv::writeFile(config.filePath(QStringLiteral("Trevannic/Posmeran.conf")),
                                   "[General]\nSMTP%20Security=OAuth2 sign-in\n"
                                   "SMTP%20User=nobody@example.org\n"));
    // Both runs happen before the environment is restored. The test cycle must pass all three
    // records; the real run must fail with the sign-in message and send nothing.
    const TestEnv::ProcessResult test = run(file, {QStringLiteral("--test")});
    const TestEnv::ProcessResult real = run(file);
    if (hadPrevious)
        qputenv("XDG_CONFIG_HOME", previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(test.exitCode, 0) << test.err.constData();
    EXPECT_EQ(lines(test.out).filter(QStringLiteral("Rec: ")).size(), 3);
    EXPECT_EQ(real.exitCode, 1);
    EXPECT_TRUE(real.err.contains("is not signed in")) << real.err.constData();
    EXPECT_EQ(received(), 0);
}

// The check before the run on the command line: one "Warning: ..." line per
// kind of problem on stderr and the run goes on; with --strict the same
// lines, exit 1 and nothing sent.
TEST_F(RunCli, TheCheckBeforeTheRunWarnsOrStops) {
    // The usual template is kept so that each case with an empty letter field can restore it.
    const QByteArray letter = TestEnv::readFile(dir.filePath(QStringLiteral("letter.pmg")));
    const struct {
        const char *name;
        QByteArray list;
        QByteArray letter; // empty: the usual one
        QString warning;
    } cases[] = {
        {"tag", ThreePeople, "Subject:\r\nHello <<NAEM>>\r\nMessage:\r\nHi\r\n",
         QStringLiteral("Warning: 1 tag matches no field: <<NAEM>>")},
        {"address",
         "EMAILID,NAME,FILE\r\nann@example.org,Ann,\r\nbob at example.org,Bob,\r\n",
         {},
         QStringLiteral("Warning: 1 record has an EMAILID that is empty or not an address: "
                        "record 2")},
        {"duplicate",
         "EMAILID,NAME,FILE\r\nann@example.org,Ann,\r\nAnn@Example.ORG,Ann,\r\n",
         {},
         QStringLiteral("Warning: 1 record repeats the address of an earlier record: record 2")},
        {"attachment",
         "EMAILID,NAME,FILE\r\nann@example.org,Ann,\r\nbob@example.org,Bob,gone.pdf\r\n",
         {},
         QStringLiteral("Warning: 1 record names an attachment that does not exist: record 2 "
                        "(gone.pdf)")},
    };
    // For each case: write its letter or the usual one, build the project over its list and run
    // with --strict. Each case expects exactly its warning, then the summary line, exit 1 and no
    // record attempted. The duplicate case shows that addresses are compared without regard to
    // case.
    for (const auto &c : cases) {
        ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                                       c.letter.isEmpty() ? letter : c.letter));
        const TestEnv::ProcessResult r = run(project(c.list), {QStringLiteral("--strict")});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        const QStringList err = lines(r.err);
        ASSERT_EQ(err.size(), 2) << c.name << ": " << r.err.constData();
        EXPECT_EQ(err[0], c.warning) << c.name;
        EXPECT_TRUE(err[1].startsWith(QStringLiteral("posmeran-cli run: the check before the run "
                                                     "found 1 problem")))
            << err[1].toStdString();
        EXPECT_TRUE(lines(r.out).filter(QStringLiteral("Rec: ")).isEmpty()) << c.name;
        EXPECT_EQ(received(), 0) << c.name;
    }

    // Without --strict: every warning, then the whole run.
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")), cases[0].letter));
    // One list with an empty address and a repeat of record 1 in other case, plus the misspelt
    // tag. The warnings come in the order tag, address, duplicate, and --test still runs all three
    // records.
    const TestEnv::ProcessResult r = run(project("EMAILID,NAME,FILE\r\n"
                                                 "ann@example.org,Ann,a.bin\r\n"
                                                 ",Bob,\r\n"
                                                 "ANN@example.org,Cy,\r\n"),
                                         {QStringLiteral("--test")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(
        lines(r.err),
        (QStringList{"Warning: 1 tag matches no field: <<NAEM>>",
                     "Warning: 1 record has an EMAILID that is empty or not an address: record 2",
                     "Warning: 1 record repeats the address of an earlier record: record 3"}));
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("Rec: ")).size(), 3);
}

// A list or template that cannot be read is a failure with its reason, and
// nothing is sent.
TEST_F(RunCli, AMissingListOrTemplateFails) {
    const QString file = project(ThreePeople);
    // Each file is removed in turn. The run must fail naming its path and reason, and the file is
    // written back before the next round.
    for (const char *gone : {"list.csv", "letter.pmg"}) {
        const QString path = dir.filePath(QLatin1StringView(gone));
        const QByteArray kept = TestEnv::readFile(path);
        ASSERT_TRUE(QFile::remove(path));
        const TestEnv::ProcessResult r = run(file);
        EXPECT_EQ(r.exitCode, 1) << gone;
        EXPECT_TRUE(
            r.err.contains(QByteArray("Cannot open file " + path.toLocal8Bit() + ": no such file")))
            << r.err.constData();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        EXPECT_EQ(received(), 0);
        ASSERT_TRUE(TestEnv::writeFile(path, kept));
    }
}

// A list path that is a folder fails with that reason, not as a list
// without records.
TEST_F(RunCli, AListThatIsAFolderFails) {
    const QString file = project(ThreePeople);
    const QString path = dir.filePath(QStringLiteral("list.csv"));
    ASSERT_TRUE(QFile::remove(path));
    // A folder with the list's name takes the place of the file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("list.csv")));
    const TestEnv::ProcessResult r = run(file);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(
        QByteArray("Cannot open file " + path.toLocal8Bit() + ": it is a folder, not a file")))
        << r.err.constData();
    EXPECT_EQ(received(), 0);
}

// The window commands read the user's settings but never write them: the
// settings file is byte for byte the same after run, merge and project.
TEST_F(RunCli, TheWindowCommandsLeaveTheSettingsAlone) {
    QTemporaryDir config;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    const bool hadPrevious = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const QString ini = config.filePath(QStringLiteral("Trevannic/Posmeran.conf"));
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("Trevannic"))));
    // Values that differ from the project's own (port and reply name); the file must stay
    // byte-identical after every command.
    const QByteArray settings = "[General]\nSMTP%20Port=2525\nReply%20Name=Someone Else\n";
    ASSERT_TRUE(TestEnv::writeFile(ini, settings));

    const QString file = project(ThreePeople);
    // Of these four commands only the first sends, so three messages arrive in all.
    const QList<QStringList> commands = {
        {QStringLiteral("run"), file},
        {QStringLiteral("run"), file, QStringLiteral("--test")},
        {QStringLiteral("project"), file},
        {QStringLiteral("merge"), dir.filePath(QStringLiteral("letter.pmg")),
         dir.filePath(QStringLiteral("list.csv"))},
    };
    for (const QStringList &args : commands) {
        const TestEnv::ProcessResult r =
            TestEnv::run(TestEnv::cliPath(), args, {}, 120000, dir.path());
        EXPECT_EQ(r.exitCode, 0) << args.join(u' ').toStdString() << ": " << r.err.constData();
        EXPECT_EQ(TestEnv::readFile(ini).toStdString(), settings.toStdString())
            << args.join(u' ').toStdString();
        // No other entry may appear in the config home or its subfolder, hidden lock or temporary
        // files included.
        EXPECT_EQ(QDir(config.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("Trevannic")});
        EXPECT_EQ(QDir(config.filePath(QStringLiteral("Trevannic")))
                      .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("Posmeran.conf")});
    }
    EXPECT_EQ(received(), 3);

    if (hadPrevious)
        qputenv("XDG_CONFIG_HOME", previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// The display's scale changes how the window lays out the body, never
// what is sent: the same project run at two scale factors sends the same
// body, its long paragraph one line once a reader joins the flowed lines.
TEST_F(RunCli, TheBodyIsTheSameAtAnyScale) {
    // Appends numbered words until the paragraph passes 200 characters, so it has to be wrapped to
    // meet the 78-column limit.
    QByteArray paragraph = "Dear <<NAME>>,";
    for (int i = 0; paragraph.size() < 200; ++i)
        paragraph += " sentence" + QByteArray::number(i);
    ASSERT_TRUE(
        TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                           "Subject:\r\nHello\r\nMessage:\r\n" + paragraph + "\r\nBye\r\n"));
    const QString file = project("EMAILID,NAME,FILE\r\nann@example.org,Ann,\r\n");
    const QByteArray saved = qgetenv("QT_SCALE_FACTOR");
    QList<QByteArray> bodies;
    // --restart each time, so the second scale sends again despite the first run's journal.
    for (const char *scale : {"1", "2.5"}) {
        qputenv("QT_SCALE_FACTOR", scale);
        const TestEnv::ProcessResult r = run(file, {QStringLiteral("--restart")});
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        const QStringList eml = QDir(store.path()).entryList({QStringLiteral("*.eml")});
        ASSERT_EQ(eml.size(), 1);
        const QString path = QDir(store.path()).filePath(eml.first());
        const QByteArray text = TestEnv::readFile(path);
        // Only the part from the blank line after the headers is compared, so headers that differ
        // between runs do not count.
        bodies.append(text.mid(text.indexOf("\r\n\r\n")));
        // A Python helper parses the stored message and prints JSON with the body rejoined from
        // its flowed lines and the longest line length.
        const TestEnv::ProcessResult read =
            TestEnv::run(TestEnv::pythonPath(),
                         {TestEnv::testSourceDir() + QStringLiteral("/app/read_mail.py"), path});
        ASSERT_EQ(read.exitCode, 0) << read.err.constData();
        const QJsonObject mail = QJsonDocument::fromJson(read.out).array().at(0).toObject();
        // (The advertisement lines may follow.)
        const QString unflowed = mail[QStringLiteral("unflowed")].toString();
        // The unflowed body must start with the whole paragraph on one line, with NAME replaced,
        // followed by Bye.
        EXPECT_TRUE(unflowed.startsWith(QString::fromLatin1(paragraph).replace(
                                            QStringLiteral("<<NAME>>"), QStringLiteral("Ann")) +
                                        QStringLiteral("\nBye\n")))
            << unflowed.toStdString();
        // No physical line of the sent body may exceed 78 characters.
        EXPECT_LE(mail[QStringLiteral("longest")].toInt(), 78);
        // Removing the message lets the next scale's run leave exactly one .eml in the store.
        QFile::remove(path);
    }
    if (saved.isNull())
        qunsetenv("QT_SCALE_FACTOR");
    else
        qputenv("QT_SCALE_FACTOR", saved);
    EXPECT_EQ(bodies[0], bodies[1]);
}

} // namespace

namespace {

// The provider's throttle (421, closing) at a recipient: waited out, the
// record delivered on a new session, a status line and no error: exit 0.
TEST_F(RunCli, ARetriedRecordThenDeliveredExitsZero) {
    const TestEnv::ProcessResult r = run(project("EMAILID,NAME,FILE\r\n"
                                                 "ann@example.org,Ann,\r\n"
                                                 "throttle-bob@example.org,Bob,\r\n"
                                                 "cy@example.org,Cy,\r\n"));
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.constData();
    // Exactly one retry line, for record 2, giving the 2-second wait and the server's reply.
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("Retrying")),
              QStringList{"Rec: 2..Retrying in 2 s: 421 4.7.0 Try again later, closing "
                          "connection"});
    EXPECT_EQ(received(), 3);
}

// --at: nothing happens before the time, then the run sends; a time that
// cannot be read is a usage error.
TEST_F(RunCli, AtStartsAtItsTime) {
    const QString file = project(ThreePeople);
    // Three seconds ahead, cut to whole seconds so it equals the time the tool parses from the
    // second-precision text.
    QDateTime at = QDateTime::currentDateTime().addSecs(3);
    at.setTime(QTime(at.time().hour(), at.time().minute(), at.time().second())); // as written
    const TestEnv::ProcessResult r =
        run(file, {QStringLiteral("--at"), at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    // The start line shows only hours and minutes.
    EXPECT_TRUE(lines(r.out).contains(QStringLiteral("Starting at ") +
                                      at.toString(QStringLiteral("HH:mm"))))
        << r.out.constData();
    // The run must not finish before the chosen time, and the first record's journal time must be
    // no earlier than that time in UTC.
    EXPECT_GE(QDateTime::currentDateTime(), at);
    EXPECT_EQ(received(), 3);
    EXPECT_GE(Journal::read(dir.filePath(QStringLiteral("mailing.journal"))).records.value(1).time,
              at.toUTC());

    // An impossible hour and minute, a word, and month 13 each give exit 2 and the format message,
    // and nothing further is sent.
    for (const char *bad : {"25:99", "soon", "2026-13-01 10:00"}) {
        const TestEnv::ProcessResult wrong =
            run(file, {QStringLiteral("--at"), QLatin1String(bad)});
        EXPECT_EQ(wrong.exitCode, 2) << bad;
        EXPECT_TRUE(wrong.err.contains("--at takes")) << wrong.err.constData();
    }
    EXPECT_EQ(received(), 3);
}

// The day's limit, filled by an earlier campaign whose sends age out a few
// seconds from now: without --wait the run stops there; with it the run
// waits for them and goes on.
TEST_F(RunCli, WaitGoesOnWhenTheDayFrees) {
    const QString file = project(ThreePeople);
    {
        // The campaign before this one, kept as mailing.journal.1.
        Journal before;
        // Writes the previous campaign's journal by hand with two sends stamped 86,396 seconds
        // ago. They leave a 24-hour window about four seconds from now.
        before.open(dir.filePath(QStringLiteral("mailing.journal.1")), JournalCampaign{});
        const QDateTime sent = QDateTime::currentDateTimeUtc().addSecs(-86400 + 4);
        before.append(1, QStringLiteral("old@example.org"), RecordState::Sent,
                      QStringLiteral("250 OK"), sent, false);
        before.append(2, QStringLiteral("older@example.org"), RecordState::Sent,
                      QStringLiteral("250 OK"), sent, true);
    }
    // Both daily slots are still taken, so without --wait nothing is sent.
    TestEnv::ProcessResult r = run(file, {QStringLiteral("--per-day"), QStringLiteral("2")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Daily limit of 2 reached")) << r.err.constData();
    EXPECT_EQ(received(), 0);

    // With --wait the run prints one waiting line that names the daily limit, then sends records 1
    // and 2 once the old sends age out.
    r = run(file, {QStringLiteral("--per-day"), QStringLiteral("2"), QStringLiteral("--wait"),
                   QStringLiteral("--to"), QStringLiteral("2")});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(lines(r.out).filter(QStringLiteral("Waiting until ")).size(), 1) << r.out.constData();
    EXPECT_TRUE(r.out.contains(": daily limit of 2 reached")) << r.out.constData();
    EXPECT_EQ(received(), 2);
}

} // namespace

namespace {

// run with OAuth2 over STARTTLS to a server signed by the test's own
// certificate authority: refused without it, sent with --ca-file or the
// "CA File" setting.
TEST(RunCliTls, OAuth2OverStartTlsWithTheCompanysAuthority) {
    // Certificates, server store, project folder and config home each get their own temporary
    // folder.
    QTemporaryDir certs, store, dir, config;
    // The script must write the ca.pem, server.pem and server.key used below.
    ASSERT_EQ(TestEnv::run(TestEnv::pythonPath(),
                           {TestEnv::testSourceDir() + QStringLiteral("/net/make_test_certs.py"),
                            certs.path()})
                  .exitCode,
              0);
    QProcess server;
    // The server gets the certificate and key and a single account, and requires authentication.
    server.start(TestEnv::pythonPath(),
                 {TestEnv::testSourceDir() + QStringLiteral("/net/aiosmtpd_store.py"), store.path(),
                  QStringLiteral("--cert"), certs.filePath(QStringLiteral("server.pem")),
                  QStringLiteral("--key"), certs.filePath(QStringLiteral("server.key")),
                  QStringLiteral("--user"), QStringLiteral("mailer@example.org"),
                  QStringLiteral("--password"), QStringLiteral("p"),
                  QStringLiteral("--auth-required")});
    ASSERT_TRUE(server.waitForStarted(10000));
    QByteArray line;
    while (!line.contains('\n') && server.waitForReadyRead(10000))
        line += server.readAll();
    ASSERT_TRUE(line.startsWith("PORT ")) << line.constData();
    const QString port = QString::fromLatin1(line.mid(5).trimmed());
    // Stops the server on every way out of the test, including failed assertions that return
    // early.
    const auto stop = qScopeGuard([&] {
        server.closeWriteChannel();
        if (!server.waitForFinished(5000))
            server.kill();
        server.waitForFinished();
    });

    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("list.csv")),
                                   "EMAILID,NAME\r\nann@example.org,Ann\r\n"));
    ASSERT_TRUE(TestEnv::writeFile(dir.filePath(QStringLiteral("letter.pmg")),
                                   "Subject:\r\nHello <<NAME>>\r\nMessage:\r\nDear <<NAME>>,\r\n"));
    const QString project = dir.filePath(QStringLiteral("mailing.pmj"));
    // The same fourteen-line layout as the fixture's project, with empty table, filter and
    // attachment lines and localhost with the server's port.
    ASSERT_TRUE(TestEnv::writeFile(
        project, QStringLiteral("[Posmeran Project Info]\r\nText;\r\n%1\r\nlist.csv\r\n\r\n\r\n"
                                "letter.pmg\r\n\r\nlocalhost:%2\r\n%2\r\nSender\r\n"
                                "sender@example.org\r\nFalse\r\n\r\n")
                     .arg(DatabaseTypes::TextIndex)
                     .arg(port)
                     .toLocal8Bit()));
    const QString ini = config.filePath(QStringLiteral("Trevannic/Posmeran.conf"));
    ASSERT_TRUE(QDir().mkpath(config.filePath(QStringLiteral("Trevannic"))));
    // Rewrites the settings with OAuth2, the account and a ten-second timeout, plus any extra
    // lines.
    const auto settings = [&](const QByteArray &extra) {
        ASSERT_TRUE(TestEnv::writeFile(ini, "[General]\nSMTP%20Security=OAuth2 sign-in\n"
                                            "SMTP%20User=mailer@example.org\nSMTP%20TimeOut=10\n" +
                                                extra));
    };
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    // A token is given in the environment, so the run does not stop at sign-in as the run without
    // one does in the earlier test.
    qputenv("POSMERAN_SMTP_OAUTH2_TOKEN", "token-p");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_CONFIG_HOME", oldConfig);
        qunsetenv("POSMERAN_SMTP_OAUTH2_TOKEN");
    });
    const auto sent = [&] {
        return QDir(store.path()).entryList({QStringLiteral("*.eml")}, QDir::Files).size();
    };
    // Every run uses --restart, so each one sends anew whatever the last run's journal holds.
    const auto run = [&](const QStringList &extra) {
        return TestEnv::run(
            TestEnv::cliPath(),
            QStringList{QStringLiteral("run"), project, QStringLiteral("--restart")} + extra, {},
            120000, dir.path());
    };

    settings({});
    // Without the authority the server's certificate is refused: exit 1, an error mentioning the
    // certificate, and nothing stored.
    TestEnv::ProcessResult r = run({});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("certificate")) << r.err.constData();
    EXPECT_EQ(sent(), 0);

    // --ca-file makes the chain trusted, and one message arrives.
    r = run({QStringLiteral("--ca-file"), certs.filePath(QStringLiteral("ca.pem"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(sent(), 1);

    // The same file given as the CA File setting works without the flag, for a second message.
    settings("CA%20File=" + certs.filePath(QStringLiteral("ca.pem")).toLocal8Bit() + "\n");
    r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(sent(), 2);
}

} // namespace
