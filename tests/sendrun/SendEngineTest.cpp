// The send engine against a scriptable aiosmtpd on 127.0.0.1
// (engine_smtpd.py): journal, Continue, retries and back-off, limits,
// failed records. Time is a pretend clock: waits cost no real seconds.
#include "sendrun/SendEngine.h"

#include "maillist/TextTable.h"
#include "net/NetTestSupport.h"
#include "net/Smtp.h"
#include "sendrun/RunLog.h"
#include "utils/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Waits that only move the time on.
class PretendClock : public SendClock {
public:
    // A fixed UTC start, so journal times and limit messages can be worked out exactly from the
    // waits.
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    // Every wait the engine asked for, in milliseconds and in order.
    QList<qint64> sleeps;
    QDateTime nowUtc() override { return now; }
    // Moves the time on by the whole wait at once, then returns false only when a stop predicate
    // is given and reports a stop; no real time passes.
    bool sleep(qint64 ms, const std::function<bool()> &stopped) override {
        sleeps.append(ms);
        now = now.addMSecs(ms);
        return !(stopped && stopped());
    }
};

// Runs the Python SMTP script with a private temporary folder as its argument; the tests read the
// stored messages, the envelopes and the command log from that folder and write the rules file
// into it.
class EngineServer {
public:
    // Closes the child's standard input, allows up to five seconds for it to end, and kills it if
    // it is still running.
    ~EngineServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
    }
    // Allows ten seconds for the process to start and thirty for its first full line, which must
    // begin with PORT and the port number; no such line, or a zero port, means failure.
    bool start() {
        m_process.start(
            TestEnv::pythonPath(),
            {TestEnv::testSourceDir() + QStringLiteral("/sendrun/engine_smtpd.py"), m_dir.path()});
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        QElapsedTimer clock;
        clock.start();
        while (!out.contains('\n') && clock.elapsed() < 30000)
            if (m_process.waitForReadyRead(1000))
                out += m_process.readAllStandardOutput();
        if (!out.startsWith("PORT "))
            return false;
        // mid(5) skips the PORT prefix and the space after it.
        m_port = quint16(out.mid(5).trimmed().toUInt());
        return m_port != 0;
    }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // The rules live in a file in the server's folder, so a test can change them between runs
    // while the same server keeps running.
    void setRules(const QByteArray &json) {
        TestEnv::writeFile(m_dir.filePath(QStringLiteral("rules.json")), json);
    }
    // The first recipient of every stored message, in arrival order.
    QStringList deliveredTo() const {
        QStringList to;
        const QDir dir(m_dir.path());
        for (const QString &name :
             dir.entryList({QStringLiteral("*.env")}, QDir::Files, QDir::Name))
            to.append(
                QString::fromUtf8(TestEnv::readFile(dir.filePath(name)).split('\n').value(1)));
        return to;
    }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

const QByteArray FiveRecords = "EMAILID,NAME\r\n"
                               "ann@example.org,Ann\r\n"
                               "bob@example.org,Bob\r\n"
                               "carol@example.org,Carol\r\n"
                               "dave@example.org,Dave\r\n"
                               "eve@example.org,Eve\r\n";

// Members are built in declaration order, and the tests rely on it: the list exists before records
// reads it, and smtp, records and clock exist before the engine takes them.
class SendEngineTest : public ::testing::Test {
protected:
    // Each test gets its own server and list; last is set to 99, past the five records, so a run
    // covers the whole list unless a test lowers it.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        writeList(FiveRecords);
        smtp.setWinsockLoaded(true);
        smtp.setServer(server.address());
        smtp.setTimeOut(10);
        job.journalPath = dir.filePath(QStringLiteral("letters.journal"));
        job.last = 99;
        job.campaign.listFile = listPath();
        job.message.replyAddress = QStringLiteral("me@sender.example");
        job.message.replyName = QStringLiteral("Me");
    }
    QString listPath() const { return dir.filePath(QStringLiteral("list.csv")); }
    // An open list is closed first, so the new file is read afresh; a comma divides the fields and
    // a double quote encloses them.
    void writeList(const QByteArray &csv) {
        if (list.Active())
            list.Close();
        ASSERT_TRUE(TestEnv::writeFile(listPath(), csv));
        list.SetDivChar(',');
        list.SetSepChar('"');
        list.SetFileName(listPath());
        list.Open();
    }
    // Every run sets the resume choice here; Ask is the default, and with it a run ends with
    // NeedsChoice when the journal already holds deliveries.
    SendSummary run(ResumeChoice resume = ResumeChoice::Ask) {
        job.resume = resume;
        return engine.run(job);
    }
    JournalContents journal() const { return Journal::read(job.journalPath); }
    // Each event of the given kind becomes its record number and text, to compare with short
    // expected strings.
    QStringList eventsOf(SendEvent::Kind kind) const {
        QStringList out;
        for (const SendEvent &e : events)
            if (e.kind == kind)
                out.append(QStringLiteral("%1 %2").arg(e.record).arg(e.text));
        return out;
    }

    QTemporaryDir dir;
    EngineServer server;
    TTextTable list;
    DataSetRecords records{
        list, MessageTemplate{QStringLiteral("Hello <<NAME>>"),
                              {QStringLiteral("Dear <<NAME>>,"), QStringLiteral("a letter.")},
                              {}}};
    TmsSMTP smtp;
    PretendClock clock;
    SendEngine engine{smtp, records, &clock};
    SendJob job;
    QList<SendEvent> events;

    // The handlers set by the tests capture this or the test's locals, so the engine is left
    // without one before the members go away.
    void TearDown() override { engine.onEvent = nullptr; }

public:
    // By default every event is collected; tests that must act on an event replace this handler.
    SendEngineTest() {
        engine.onEvent = [this](const SendEvent &e) { events.append(e); };
    }
};

const QStringList All = {QStringLiteral("ann@example.org"), QStringLiteral("bob@example.org"),
                         QStringLiteral("carol@example.org"), QStringLiteral("dave@example.org"),
                         QStringLiteral("eve@example.org")};

TEST_F(SendEngineTest, CleanRunAndItsJournal) {
    const SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(s.delivered, 5);
    EXPECT_EQ(s.processed, 5);
    EXPECT_EQ(server.deliveredTo(), All);

    // The journal: the campaign, then "sending" and "sent" per record.
    const QList<QByteArray> lines = TestEnv::readFile(job.journalPath).split('\n');
    // One campaign line, a sending line and a sent line for each of the five records, and the
    // empty piece after the final newline: 1 + 10 + 1 = 12.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_TRUE(lines[1].contains("\"record\":1") && lines[1].contains("\"state\":\"sending\""));
    EXPECT_TRUE(lines[2].contains("\"state\":\"sent\"") &&
                lines[2].contains("\"reply\":\"250 2.0.0 OK stored\""));
    const JournalContents j = journal();
    EXPECT_EQ(j.campaign.listFile, listPath());
    EXPECT_EQ(j.countIn(RecordState::Sent), 5);
    EXPECT_EQ(j.records.value(3).to, QStringLiteral("carol@example.org"));
    // No wait happened, so the pretend clock still shows its start, and that is record 3's time.
    EXPECT_EQ(j.records.value(3).time, clock.now);

    // What went out, as an independent parser reads it.
    const TestEnv::ProcessResult py = TestEnv::run(
        TestEnv::pythonPath(),
        {QStringLiteral("-c"),
         QStringLiteral(
             "import email,email.utils,sys\n"
             "m=email.message_from_binary_file(open(sys.argv[1],'rb'))\n"
             "print(email.utils.parseaddr(m['To'])[1]);print(m['Subject']);print(m['Message-ID'])\n"
             "print(m.get_payload(decode=True).decode().splitlines()[0])"),
         server.folder() + QStringLiteral("/00002.eml")});
    EXPECT_EQ(py.out, "bob@example.org\nHello Bob\n<posmeran." + j.campaign.id.toLatin1() +
                          ".2@sender.example>\nDear Bob,\n")
        << py.err.constData();
}

TEST_F(SendEngineTest, SecondRunAsksThenContinueSendsTheRestOnce) {
    // Stopped after record 2 was delivered.
    engine.onEvent = [this](const SendEvent &e) {
        if (e.kind == SendEvent::Delivered && e.record == 2)
            engine.stop();
    };
    SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Stopped);
    EXPECT_EQ(s.delivered, 2);
    EXPECT_EQ(s.left, 3);

    // Nothing declared ahead of its turn is left looking unknown.
    EXPECT_EQ(journal().countIn(RecordState::Unknown), 0);

    engine.onEvent = [this](const SendEvent &e) { events.append(e); };
    s = run(); // no choice: refused, nothing sent
    EXPECT_EQ(s.end, SendSummary::End::NeedsChoice);
    EXPECT_EQ(s.journalSent, 2);
    EXPECT_EQ(server.deliveredTo().size(), 2);

    // Continue reports records 1 and 2 as skipped with the text sent, and delivers records 3 to 5,
    // each once.
    s = run(ResumeChoice::Continue);
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(s.delivered, 3);
    EXPECT_EQ(eventsOf(SendEvent::Skipped), (QStringList{"1 sent", "2 sent"}));
    EXPECT_EQ(server.deliveredTo(), All);
    EXPECT_EQ(journal().countIn(RecordState::Sent), 5);
}

// The first data command for record 2 gets a 421 that names thirty seconds; the engine waits
// exactly that long once, on the pretend clock, and sends the record again.
TEST_F(SendEngineTest, ThrottledRecordWaitsAndIsDeliveredOnce) {
    server.setRules(R"([{"on": "data", "to": "bob", "times": 1,
                         "reply": "421 4.7.0 Too many messages, try again in 30 seconds"}])");
    const SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(s.delivered, 5);
    EXPECT_EQ(s.failed, 0);
    EXPECT_EQ(server.deliveredTo(), All);
    EXPECT_EQ(clock.sleeps, QList<qint64>{30000});
    EXPECT_EQ(eventsOf(SendEvent::Waiting),
              QStringList{"2 Rec: 2..Retrying in 30 s: 421 4.7.0 Too many messages, try again in "
                          "30 seconds"});
}

// A provider's throttle (421, closing) or a connection dropped before the
// final "." is waited out wherever it comes, also under a watcher that ends
// the run on the client's error as the window and posmeran-cli do: the
// record goes again on a new session, once, and nothing reaches the error
// list. A 421 after the "." is a refusal, so the message goes again; a
// drop after it leaves the record unknown, and the run goes on.
TEST_F(SendEngineTest, ThrottlesAndDropsAreWaitedOutAndTheRunGoesOn) {
    // retrying is null only for the drop after the dot, which leaves one record unknown instead of
    // causing a wait.
    struct Case {
        const char *rules;
        const char *retrying; // the status line of the wait
        int unknown;
    };
    // The waits follow one rule: when a reply names seconds, that number sets the wait (30 s, 4
    // s); otherwise the wait is 2 s.
    const Case cases[] = {
        {R"([{"on": "connect", "times": 1, "reply": "421 4.7.0 Try again later, closing connection"}])",
         "Rec: 1..Retrying in 2 s: 421 4.7.0 Try again later, closing connection", 0},
        {R"([{"on": "ehlo", "times": 1, "close": true, "reply": "421 4.3.2 Service not available"}])",
         "Rec: 1..Retrying in 2 s: 421 4.3.2 Service not available", 0},
        {R"([{"on": "mail", "times": 1, "close": true, "reply": "421 4.7.0 Try again later, closing connection"}])",
         "Rec: 1..Retrying in 2 s: 421 4.7.0 Try again later, closing connection", 0},
        {R"([{"on": "rcpt", "to": "bob", "times": 1, "close": true, "reply": "421 4.7.0 Try again in 30 seconds"}])",
         "Rec: 2..Retrying in 30 s: 421 4.7.0 Try again in 30 seconds", 0},
        {R"([{"on": "rcpt", "to": "bob", "times": 1, "close": true}])",
         "Rec: 2..Retrying in 2 s: the server closed the connection", 0},
        {R"([{"on": "rcpt", "to": "bob", "times": 1, "reply": "450 4.2.1 Mailbox busy, try again after 4 seconds"}])",
         "Rec: 2..Retrying in 4 s: 450 4.2.1 Mailbox busy, try again after 4 seconds", 0},
        {R"([{"on": "data", "to": "bob", "times": 1, "close": true, "reply": "421 4.7.0 Try again later, closing connection"}])",
         "Rec: 2..Retrying in 2 s: 421 4.7.0 Try again later, closing connection", 0},
        {R"([{"on": "data", "to": "bob", "times": 1, "drop": true}])", nullptr, 1},
    };
    smtp.setEsmtp(true);
    RunLog log;
    QStringList errorList, status;
    log.onError = [&](const QString &line) { errorList.append(line); };
    log.onStatus = [&](const QString &line) { status.append(line); };
    // The watcher stops the engine on any client error, as a caller that ends a run on such an
    // error would; the cases show that the wait and the retry still happen.
    log.listenTo(smtp, [this] { engine.stop(); });
    // Each event goes both to the collector and to the RunLog, so the status and error lines can
    // be checked.
    engine.onEvent = [&](const SendEvent &e) {
        events.append(e);
        log.event(e);
    };
    int journals = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rules);
        server.setRules(c.rules);
        // Each case gets a new journal, so every run starts fresh and Ask needs no choice.
        job.journalPath = dir.filePath(QStringLiteral("run%1.journal").arg(++journals));
        // Deliveries from earlier cases stay in the server's folder, so only those after this
        // count are compared.
        const qsizetype before = server.deliveredTo().size();
        errorList.clear();
        status.clear();
        const SendSummary s = run();
        EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
        EXPECT_EQ(s.delivered, 5 - c.unknown);
        EXPECT_EQ(s.failed, 0);
        EXPECT_EQ(s.unknown, c.unknown);
        EXPECT_EQ(server.deliveredTo().mid(before), All); // each once
        if (c.retrying) {
            EXPECT_EQ(status.filter(QStringLiteral("Retrying")), QStringList{c.retrying});
            EXPECT_EQ(errorList, QStringList());
        } else {
            EXPECT_EQ(errorList.size(), 1) << errorList.join(u'|').toStdString();
            // With the drop after the dot the error list gets one line and record 2 is unknown in
            // the journal, even though the server kept the message.
            EXPECT_EQ(journal().records.value(2).state, RecordState::Unknown);
        }
    }
}

// RFC 9422 LIMITS: MAILMAX=2 over 5 records takes three sessions; with
// RCPTMAX=1 a record with a CC goes in two transactions, and is sent when
// both were accepted; a refused part is its recipient refused.
TEST_F(SendEngineTest, TheServersAnnouncedLimitsAreKept) {
    // MAILMAX=2 lets each session carry two messages, so five records need sessions of 2, 2 and 1:
    // three CONNECT lines in the command log.
    smtp.setEsmtp(true);
    server.setRules(R"([{"on": "ehlo", "limits": "MAILMAX=2"}])");
    SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(server.deliveredTo(), All);
    const auto commands = [this] {
        return QString::fromUtf8(TestEnv::readFile(server.folder() + "/commands.txt"))
            .split(u'\n', Qt::SkipEmptyParts);
    };
    EXPECT_EQ(commands().filter(QStringLiteral("CONNECT")).size(), 3);

    // A second list with a CC column; the CC of record 2 is one the server refuses.
    writeList("EMAILID,NAME,CC\r\n"
              "ann@example.org,Ann,boss@example.org\r\n"
              "bob@example.org,Bob,reject-cc@example.org\r\n");
    // RCPTMAX=1 forces one recipient per transaction, and any recipient containing reject gets a
    // 550.
    server.setRules(R"([{"on": "ehlo", "limits": "RCPTMAX=1"},
                        {"on": "rcpt", "to": "reject", "reply": "550 5.1.1 No such user"}])");
    // A new journal, so the earlier campaign's journal does not ask for a choice.
    job.journalPath = dir.filePath(QStringLiteral("cc.journal"));
    const qsizetype before = server.deliveredTo().size();
    events.clear();
    s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(s.delivered, 2);
    // Record 1 goes to its address and its CC in two transactions; record 2 goes to its address,
    // its CC is refused and raises an AddressRejected event, and both records still count as
    // delivered.
    EXPECT_EQ(server.deliveredTo().mid(before),
              (QStringList{"ann@example.org", "boss@example.org", "bob@example.org"}));
    EXPECT_EQ(eventsOf(SendEvent::AddressRejected), QStringList{"2 550 5.1.1 No such user"});
    // Each transaction had one recipient.
    for (int i = 1; i <= int(server.deliveredTo().size()); ++i)
        EXPECT_EQ(TestEnv::readFile(server.folder() +
                                    QStringLiteral("/%1.env").arg(i, 5, 10, QLatin1Char('0')))
                      .count('\n'),
                  2);
}

// Five 451 replies to MAIL: record 1 is tried five times, with waits of 2, 4, 8 and 16 s between
// tries, each twice the one before, and then fails; the rule is used up by then, so record 2 goes
// at once.
TEST_F(SendEngineTest, TemporaryFailuresBackOffThenFail) {
    server.setRules(R"([{"on": "mail", "times": 5, "reply": "451 4.3.0 Local problem"}])");
    job.last = 2;
    const SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.delivered, 1);
    EXPECT_EQ(clock.sleeps, (QList<qint64>{2000, 4000, 8000, 16000}));
    EXPECT_EQ(server.deliveredTo(), QStringList{"bob@example.org"});
    EXPECT_EQ(journal().records.value(1).state, RecordState::Failed);
}

// A 550 to one recipient fails that record alone, with no wait, and the failed-records file
// written afterwards reads back through TTextTable with its quoted comma kept.
TEST_F(SendEngineTest, RefusedRecipientFailsThatRecordOnlyAndTheCsvReadsBack) {
    writeList("EMAILID,NAME\r\n"
              "ann@example.org,Ann\r\n"
              "reject-bob@example.org,\"Bob, Jr\"\r\n"
              "carol@example.org,Carol\r\n");
    server.setRules(R"([{"on": "rcpt", "to": "reject", "reply": "550 5.1.1 No such user"}])");
    const SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.delivered, 2);
    EXPECT_EQ(clock.sleeps, QList<qint64>{});
    EXPECT_EQ(eventsOf(SendEvent::Failed), QStringList{"2 550 5.1.1 No such user"});
    EXPECT_EQ(eventsOf(SendEvent::AddressRejected), QStringList{"2 550 5.1.1 No such user"});
    EXPECT_EQ(server.deliveredTo(), (QStringList{"ann@example.org", "carol@example.org"}));

    const QString csv = dir.filePath(QStringLiteral("failed.csv"));
    // The file holds the failed record's columns plus a Status column and a Reply column.
    engine.writeFailedRecords(csv);
    TTextTable failed;
    failed.SetDivChar(',');
    failed.SetSepChar('"');
    failed.SetFileName(csv);
    failed.Open();
    ASSERT_EQ(failed.RecordCount(), 1);
    EXPECT_EQ(failed.FieldByName(QStringLiteral("EMAILID"))->AsString(),
              QStringLiteral("reject-bob@example.org"));
    EXPECT_EQ(failed.FieldByName(QStringLiteral("NAME"))->AsString(), QStringLiteral("Bob, Jr"));
    EXPECT_EQ(failed.FieldByName(QStringLiteral("Status"))->AsString(), QStringLiteral("failed"));
    EXPECT_EQ(failed.FieldByName(QStringLiteral("Reply"))->AsString(),
              QStringLiteral("550 5.1.1 No such user"));
}

// A quota refusal at record 3 ends the run there, and the message counts the three records left
// (3, 4 and 5); Continue, with the rule cleared, sends just those.
TEST_F(SendEngineTest, QuotaStopsTheRunAndContinueLaterSendsTheRest) {
    server.setRules(
        R"([{"on": "rcpt", "to": "carol", "reply": "550 5.4.5 Daily user sending quota exceeded"}])");
    SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::QuotaReached);
    EXPECT_EQ(s.message, QStringLiteral("Sending limit reached: 550 5.4.5 Daily user sending quota "
                                        "exceeded. 3 records are left; continue later."));
    EXPECT_EQ(server.deliveredTo().size(), 2);

    server.setRules("[]");
    s = run(ResumeChoice::Continue);
    EXPECT_EQ(s.end, SendSummary::End::Done);
    EXPECT_EQ(s.delivered, 3);
    EXPECT_EQ(server.deliveredTo(), All);
}

TEST_F(SendEngineTest, DropAfterTheDotLeavesUnknownAndContinueDoesNotResend) {
    // The server keeps record 2's message but the connection drops before its reply, so the record
    // is unknown and listed among the failed records; Continue skips it rather than send a second
    // copy.
    server.setRules(R"([{"on": "data", "to": "bob", "times": 1, "drop": true}])");
    SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(s.unknown, 1);
    EXPECT_EQ(s.delivered, 4);
    EXPECT_EQ(server.deliveredTo(), All); // the server had taken it
    EXPECT_EQ(journal().records.value(2).state, RecordState::Unknown);
    EXPECT_EQ(engine.failedRecords().size(), 1);

    events.clear();
    s = run(ResumeChoice::Continue);
    EXPECT_EQ(s.end, SendSummary::End::Done);
    EXPECT_EQ(s.delivered, 0);
    EXPECT_EQ(s.skippedUnknown, QList<int>{2});
    EXPECT_EQ(server.deliveredTo(), All); // not a second copy
    ASSERT_EQ(engine.failedRecords().size(), 1);
    EXPECT_EQ(engine.failedRecords()[0].status, QStringLiteral("unknown"));
}

// 20 a minute spaces the sends 60 / 20 = 3 s apart; three records need two such gaps.
TEST_F(SendEngineTest, PerMinuteSpacing) {
    job.limits.perMinute = 20;
    job.last = 3;
    EXPECT_EQ(run().delivered, 3);
    // The pretend clock stands still between waits: each wait is the whole
    // three seconds.
    EXPECT_EQ(clock.sleeps, (QList<qint64>{3000, 3000}));
}

// With a day limit of 3, two sends now and one an hour later fill the day; the message names the
// moment the first of the three is a day old, in local time.
TEST_F(SendEngineTest, PerDayCountsAcrossRuns) {
    job.limits.perDay = 3;
    job.last = 2;
    EXPECT_EQ(run().delivered, 2);
    clock.now = clock.now.addSecs(3600);
    job.last = 99;
    SendSummary s = run(ResumeChoice::Continue);
    EXPECT_EQ(s.end, SendSummary::End::DailyLimit);
    EXPECT_EQ(s.delivered, 1);
    EXPECT_EQ(s.message, QStringLiteral("Daily limit of 3 reached; it frees at %1.")
                             .arg(QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC)
                                      .toLocalTime()
                                      .toString(QStringLiteral("HH:mm"))));
    EXPECT_EQ(server.deliveredTo().size(), 3);

    // A day later all three sends have aged out, and the last two records go.
    clock.now = clock.now.addSecs(86400);
    s = run(ResumeChoice::Continue);
    EXPECT_EQ(s.end, SendSummary::End::Done);
    EXPECT_EQ(s.delivered, 2);
    EXPECT_EQ(server.deliveredTo(), All);
}

// Asked to wait for its limits, a run that fills the day waits until the
// rolling day frees a message and goes on, a minute of the wall clock at a
// time; Stop ends the wait.
TEST_F(SendEngineTest, WaitingForTheDaysLimitGoesOn) {
    // The day is filled as above, but waitForLimits makes the engine wait instead of ending the
    // run.
    job.limits.perDay = 3;
    job.last = 2;
    EXPECT_EQ(run().delivered, 2);
    clock.now = clock.now.addSecs(3600);
    clock.sleeps.clear();
    job.last = 99;
    job.waitForLimits = true;
    const SendSummary s = run(ResumeChoice::Continue);
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(server.deliveredTo(), All);
    // Record 3 went at 11:00, 4 and 5 when 1 and 2 aged out.
    const QString frees = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC)
                              .toLocalTime()
                              .toString(QStringLiteral("HH:mm"));
    // Record 4 is the first to wait, until the oldest send is a day old.
    EXPECT_EQ(eventsOf(SendEvent::Waiting).first(),
              QStringLiteral("4 Waiting until %1: daily limit of 3 reached").arg(frees));
    // Records 1 and 2 went at the same pretend instant, so both age out together and record 5 goes
    // at the same moment as record 4.
    EXPECT_EQ(journal().records.value(5).time, QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC));
    // No single wait is longer than a minute.
    EXPECT_LE(*std::max_element(clock.sleeps.begin(), clock.sleeps.end()), 60000);

    // Stop while waiting: the run ends there, nothing more goes.
    writeList(FiveRecords + "fay@example.org,Fay\r\n");
    engine.onEvent = [this](const SendEvent &e) {
        if (e.kind == SendEvent::Waiting)
            engine.stop();
    };
    const SendSummary stopped = run(ResumeChoice::Continue);
    EXPECT_EQ(stopped.end, SendSummary::End::Stopped);
    EXPECT_EQ(stopped.left, 1);
    EXPECT_EQ(server.deliveredTo().size(), 5);
}

// A start time: the run waits, with the journal not yet opened, then
// sends; Stop before it cancels the run and nothing is written.
TEST_F(SendEngineTest, AStartTimeWaitsThenSends) {
    // The start lies 150 s ahead: the engine waits in steps of at most a minute, 60 + 60 + 30 =
    // 150 s, and the journal file does not exist while it waits.
    const QDateTime start = clock.now.addSecs(150);
    job.startAt = start;
    bool journalWhileWaiting = true;
    engine.onEvent = [&](const SendEvent &e) {
        events.append(e);
        if (e.kind == SendEvent::Waiting)
            journalWhileWaiting = QFile::exists(job.journalPath);
    };
    SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Done);
    EXPECT_FALSE(journalWhileWaiting);
    EXPECT_EQ(eventsOf(SendEvent::Waiting),
              QStringList{QStringLiteral("0 Starting at ") +
                          start.toLocalTime().toString(QStringLiteral("HH:mm"))});
    EXPECT_EQ(clock.sleeps, (QList<qint64>{60000, 60000, 30000}));
    // Record 1 goes exactly at the start time.
    EXPECT_EQ(journal().records.value(1).time, start);

    job.journalPath = dir.filePath(QStringLiteral("later.journal"));
    // A start a day ahead, stopped at its first wait, leaves all five records left, no journal
    // file and no new delivery.
    job.startAt = clock.now.addDays(1);
    engine.onEvent = [this](const SendEvent &e) {
        if (e.kind == SendEvent::Waiting)
            engine.stop();
    };
    s = run();
    EXPECT_EQ(s.end, SendSummary::End::Stopped);
    EXPECT_EQ(s.left, 5);
    EXPECT_FALSE(QFile::exists(job.journalPath));
    EXPECT_EQ(server.deliveredTo().size(), 5);
}

// The first run journals records 1 and 2; the new list drops the old record 2, so on Continue the
// journaled address of record 2 differs from the list's, and the engine refuses before it sends
// anything.
TEST_F(SendEngineTest, ChangedListIsRefusedBeforeSending) {
    job.last = 2;
    run();
    writeList("EMAILID,NAME\r\n"
              "ann@example.org,Ann\r\n"
              "carol@example.org,Carol\r\n"
              "dave@example.org,Dave\r\n");
    const SendSummary s = run(ResumeChoice::Continue);
    EXPECT_EQ(s.end, SendSummary::End::ListChanged);
    EXPECT_EQ(s.message, QStringLiteral("The list changed since this campaign was sent: record 2 "
                                        "was bob@example.org, now carol@example.org"));
    EXPECT_EQ(server.deliveredTo().size(), 2);
}

// The check before the run, asked of the engine for the job's range: the
// list's problems in the range, what the load reported, and the images of
// the first record's message that cannot be read. Nothing is sent.
TEST_F(SendEngineTest, TheCheckBeforeTheRunCoversTheJobsRange) {
    // Record 3 is not an address, so the range 1..2 is clean and the full range reports it.
    writeList("EMAILID,NAME\r\n"
              "ann@example.org,Ann\r\n"
              "bob@example.org,Bob\r\n"
              "not an address,Cy\r\n");
    job.last = 2;
    EXPECT_TRUE(engine.preflight(job).isEmpty());
    job.last = 99;
    EXPECT_EQ(engine.preflight(job),
              QStringList{"1 record has an EMAILID that is empty or not an address: record 3"});

    // An HTML body shows an image that is missing from the image folder, and a load warning is set
    // on the records.
    DataSetRecords html(list, MessageTemplate{QStringLiteral("Hi"),
                                              {QStringLiteral("<p><img src=\"gone.png\"> "
                                                              "<<NAME>></p>")},
                                              {},
                                              BodyFormat::Html});
    html.setListWarnings({QStringLiteral("line 9: a quote is still open")});
    SendEngine checked(smtp, html, &clock);
    // The range 2..2 holds no record problem, so the two lines are the load warning and the
    // missing image.
    job.first = 2;
    job.last = 2;
    job.message.imageFolder = dir.path();
    const QStringList lines = checked.preflight(job);
    ASSERT_EQ(lines.size(), 2) << qPrintable(lines.join(u'\n'));
    EXPECT_TRUE(lines[0].contains(QStringLiteral("line 9: a quote is still open")))
        << qPrintable(lines[0]);
    EXPECT_EQ(lines[1], QStringLiteral("1 image the message shows does not exist: gone.png"));
    EXPECT_TRUE(server.deliveredTo().isEmpty());
}

// Restart keeps the old journal unchanged under the .1 name, starts a new one and sends the two
// records again: four deliveries in all.
TEST_F(SendEngineTest, SendAllAgainKeepsTheOldJournal) {
    job.last = 2;
    run();
    const QByteArray old = TestEnv::readFile(job.journalPath);
    const SendSummary s = run(ResumeChoice::Restart);
    EXPECT_EQ(s.delivered, 2);
    EXPECT_EQ(TestEnv::readFile(job.journalPath + QStringLiteral(".1")), old);
    EXPECT_EQ(journal().countIn(RecordState::Sent), 2);
    EXPECT_EQ(server.deliveredTo().size(), 4);
}

// A test cycle walks every record and emits its Record event, but sends nothing and writes no
// journal.
TEST_F(SendEngineTest, TestCycleSendsNothingAndWritesNoJournal) {
    job.test = true;
    const SendSummary s = run();
    EXPECT_EQ(s.processed, 5);
    EXPECT_EQ(s.delivered, 0);
    EXPECT_FALSE(QFile::exists(job.journalPath));
    EXPECT_EQ(server.deliveredTo(), QStringList{});
    EXPECT_EQ(eventsOf(SendEvent::Record).size(), 5);
}

// The provider refusing the account's sign-in or the sender's domain stops
// the run at the first record it meets, with what to do; the records not
// sent stay unsent and Continue sends them later.
TEST_F(SendEngineTest, PolicyRefusalsStopTheRunAndContinueSendsTheRest) {
    // Each case refuses at a different stage: MAIL for the account, or RCPT or data for record 3;
    // what was delivered before the refusal counts, no record is failed, and the rest are left.
    struct Case {
        const char *rules;
        const char *starts;
    };
    const Case cases[] = {
        {R"([{"on": "mail", "reply": "530 5.7.57 Client not authenticated to send mail"}])",
         "The provider no longer accepts a password for sending: sign in with OAuth2 on the Mail "
         "Configuration page (or use an app password). 530 5.7.57"},
        {R"([{"on": "rcpt", "to": "carol", "reply": "550 5.7.26 Unauthenticated email is not accepted due to the domain's DMARC policy"}])",
         "The provider refuses mail from this sender's domain: 550 5.7.26"},
        {R"([{"on": "data", "to": "carol", "reply": "550 5.7.1 Rejected: SPF fail"}])",
         "The provider refuses mail from this sender's domain: 550 5.7.1 Rejected: SPF fail. The "
         "domain's SPF, DKIM and DMARC records must allow this server."},
    };
    int journals = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rules);
        server.setRules(c.rules);
        job.journalPath = dir.filePath(QStringLiteral("run%1.journal").arg(++journals));
        const qsizetype before = server.deliveredTo().size();
        SendSummary s = run();
        EXPECT_EQ(s.end, SendSummary::End::Fatal);
        EXPECT_TRUE(s.message.startsWith(QString::fromUtf8(c.starts))) << s.message.toStdString();
        EXPECT_EQ(s.failed, 0);
        const qsizetype sent = server.deliveredTo().size() - before;
        EXPECT_EQ(s.delivered, sent);
        EXPECT_EQ(s.left, 5 - sent);

        server.setRules("[]");
        // When the refused run delivered nothing, the journal holds no delivery and Ask goes on;
        // otherwise Continue is needed.
        s = run(journal().hasDelivered() ? ResumeChoice::Continue : ResumeChoice::Ask);
        EXPECT_EQ(s.end, SendSummary::End::Done);
        EXPECT_EQ(server.deliveredTo().mid(before), All);
    }
}

// The client asks for STARTTLS and the server does not offer it, so the run ends Fatal before any
// record is journaled.
TEST_F(SendEngineTest, RefusedLoginStopsTheRun) {
    smtp.setSecurity(TmsSecurity::StartTls); // this aiosmtpd offers none
    const SendSummary s = run();
    EXPECT_EQ(s.end, SendSummary::End::Fatal);
    EXPECT_EQ(s.message, QStringLiteral("The server does not offer STARTTLS"));
    EXPECT_EQ(server.deliveredTo(), QStringList{});
    EXPECT_EQ(journal().records.size(), 0);
}

} // namespace

namespace {

// The most records a crash at any moment could have left unknown: those at
// "sending" after some prefix of the journal.
int mostAtSending(const QString &path) {
    // sending holds the records whose latest line says sending, and any other line for a record
    // removes it; the largest size seen after any line is the answer.
    QMap<int, bool> sending;
    int most = 0;
    for (const QByteArray &line : TestEnv::readFile(path).split('\n')) {
        // The number is read after the nine characters of the quoted record key and its colon, up
        // to the next comma.
        const int record = line.mid(line.indexOf("\"record\":") + 9).split(',').value(0).toInt();
        // Lines that give no number of 1 or more, such as the empty piece after the final newline,
        // are skipped.
        if (record < 1)
            continue;
        if (line.contains("\"state\":\"sending\""))
            sending.insert(record, true);
        else
            sending.remove(record);
        most = std::max(most, int(sending.size()));
    }
    return most;
}

// Sending as fast as smtp-sink takes it, a sync may cover several records,
// never more than 64, and each ends with its own verdict.
TEST(SendEngineFast, JournalNeverLeavesMoreThan64Open) {
    QTemporaryDir dir;
    NetTest::SmtpSink sink;
    ASSERT_TRUE(sink.start(false));
    QByteArray csv = "EMAILID\r\n";
    for (int i = 1; i <= 600; ++i)
        csv += "r" + QByteArray::number(i) + "@example.org\r\n";
    const QString listFile = dir.filePath(QStringLiteral("list.csv"));
    ASSERT_TRUE(TestEnv::writeFile(listFile, csv));
    TTextTable list;
    list.SetDivChar(',');
    list.SetSepChar('"');
    list.SetFileName(listFile);
    list.Open();
    // A minimal template: subject s and body b.
    DataSetRecords records(list, {QStringLiteral("s"), {QStringLiteral("b")}, {}});
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(sink.address());
    // No clock is passed, so the engine waits on no pretend clock here.
    SendEngine engine(smtp, records);
    SendJob job;
    job.last = 600;
    job.journalPath = dir.filePath(QStringLiteral("list.journal"));
    job.message.replyAddress = QStringLiteral("me@sender.example");
    const SendSummary s = engine.run(job);
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(s.delivered, 600);
    EXPECT_EQ(Journal::read(job.journalPath).countIn(RecordState::Sent), 600);
    EXPECT_LE(mostAtSending(job.journalPath), 64);
}

// SIGKILL a 200-record run at random moments, Continue each time: in the
// end every record was delivered exactly once, except those the journal
// marks unknown (at most one per kill), which were delivered at most once.
TEST(SendEngineKill, EveryRecordOnceAcrossKills) {
    QTemporaryDir dir;
    EngineServer server;
    ASSERT_TRUE(server.start());
    // Slow enough that each kill lands in the middle of the run.
    server.setRules(R"([{"on": "data", "delay": 0.01}])");
    QByteArray csv = "EMAILID,NAME\r\n";
    QStringList addresses;
    for (int i = 1; i <= 200; ++i) {
        addresses.append(QStringLiteral("r%1@example.org").arg(i));
        csv += addresses.last().toUtf8() + ",N" + QByteArray::number(i) + "\r\n";
    }
    const QString listFile = dir.filePath(QStringLiteral("list.csv"));
    const QString journalFile = dir.filePath(QStringLiteral("list.journal"));
    ASSERT_TRUE(TestEnv::writeFile(listFile, csv));

    int kills = 0;
    bool done = false;
    // Up to 40 rounds: the first starts fresh, and every later one continues from the journal.
    for (int round = 0; round < 40 && !done; ++round) {
        QProcess driver;
        driver.start(QStringLiteral(SENDENGINE_DRIVER),
                     {listFile, journalFile, server.address(),
                      round == 0 ? QStringLiteral("fresh") : QStringLiteral("continue")});
        ASSERT_TRUE(driver.waitForStarted(10000));
        // A random moment within the first part of what is left.
        // On a fast machine a late round may finish before its kill comes.
        const bool kill = round < 6;
        // Each kill comes 150 to 549 ms after the start; from the seventh round on, a round gets
        // up to two minutes to finish.
        const int delay = 150 + int(QRandomGenerator::global()->bounded(400));
        const bool finished = driver.waitForFinished(kill ? delay : 120000);
        // A round that ended before its kill time counts as the finishing round.
        if (kill && !finished) {
            driver.kill();
            driver.waitForFinished(10000);
            ++kills;
            continue;
        }
        ASSERT_TRUE(finished);
        EXPECT_EQ(driver.exitCode(), 0) << driver.readAllStandardOutput().constData();
        done = true;
    }
    ASSERT_TRUE(done);
    const JournalContents j = Journal::read(journalFile);
    const QStringList delivered = server.deliveredTo();
    QList<int> unknownLines;
    // Counts each record's unknown lines in the raw journal, since the read journal gives each
    // record one state only.
    for (const QByteArray &line : TestEnv::readFile(journalFile).split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("state")).toString() == QLatin1StringView("unknown"))
            unknownLines.append(o.value(QStringLiteral("record")).toInt());
    }
    int unknown = 0;
    for (int i = 1; i <= 200; ++i) {
        const int copies = int(delivered.count(addresses[i - 1]));
        const RecordState state = j.records.value(i).state;
        // A sent record must have reached the server exactly once.
        if (state == RecordState::Sent) {
            EXPECT_EQ(copies, 1) << "record " << i;
        } else {
            ++unknown;
            // The run after the kill said so in the journal, once.
            EXPECT_EQ(state, RecordState::Unknown) << "record " << i;
            EXPECT_EQ(unknownLines.count(i), 1) << "record " << i;
            EXPECT_LE(copies, 1) << "record " << i;
        }
    }
    // Each kill may leave at most one record unknown, and at least one kill must have landed for
    // the test to mean anything.
    EXPECT_LE(unknown, kills);
    EXPECT_GT(kills, 0);
}

} // namespace
