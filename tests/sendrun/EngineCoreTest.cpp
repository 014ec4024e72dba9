// The pieces of the send engine that need no server: the merged record and
// its message, the journal file, the verdicts and waits, the limits, the
// failed-records file.
#include "sendrun/FailedRecords.h"
#include "sendrun/Journal.h"
#include "sendrun/MergedRecord.h"
#include "sendrun/SendEngine.h"
#include "sendrun/SendPolicy.h"

#include "maillist/TextTable.h"
#include "utils/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Writes `contents` and opens it as a comma-separated table with double-quoted fields. An ASSERT
// inside a void helper only returns from the helper, so a failed write does not by itself stop the
// calling test.
void openCsv(TTextTable &table, const QString &path, const QByteArray &contents) {
    ASSERT_TRUE(TestEnv::writeFile(path, contents));
    table.SetDivChar(',');
    table.SetSepChar('"');
    table.SetFileName(path);
    table.Open();
}

// Record numbers count from 1 in file order, so 2 is Bob's row. Placeholders match field names in
// any case: <<NAME>> and <<name>> both take Name. An empty field merges to nothing, giving
// "/files/". EMAILID and CC fill `to` and `cc`, and `fields` keeps the header's order.
TEST(MergedRecord, MergesTheRecordAsAValue) {
    QTemporaryDir dir;
    TTextTable list;
    openCsv(list, dir.filePath(QStringLiteral("list.csv")),
            "EMAILID,Name,CC,File\r\n"
            "ann@example.org,Ann,,a.txt\r\n"
            "bob@example.org,Bob,boss@example.org,\r\n");
    const MessageTemplate tmpl{QStringLiteral("Hi <<NAME>>"),
                               {QStringLiteral("Dear <<name>>,"), QStringLiteral("bye")},
                               QStringLiteral("/files/<<FILE>>")};
    MergedRecord expected;
    expected.number = 2;
    expected.to = QStringLiteral("bob@example.org");
    expected.cc = QStringLiteral("boss@example.org");
    expected.subject = QStringLiteral("Hi Bob");
    expected.body = {QStringLiteral("Dear Bob,"), QStringLiteral("bye")};
    expected.attachment = QStringLiteral("/files/");
    expected.fields = {{QStringLiteral("EMAILID"), QStringLiteral("bob@example.org")},
                       {QStringLiteral("Name"), QStringLiteral("Bob")},
                       {QStringLiteral("CC"), QStringLiteral("boss@example.org")},
                       {QStringLiteral("File"), QString()}};
    EXPECT_EQ(MergeRecord(list, 2, tmpl), expected);
    // Back to the first: nothing of record 2 stays behind.
    const MergedRecord first = MergeRecord(list, 1, tmpl);
    EXPECT_EQ(first.to, QStringLiteral("ann@example.org"));
    EXPECT_EQ(first.cc, QString());
    EXPECT_EQ(first.attachment, QStringLiteral("/files/a.txt"));
    // The window's field count limits the fields that merge.
    EXPECT_EQ(MergeRecord(list, 2, tmpl, 1).subject, QStringLiteral("Hi <<NAME>>"));
    EXPECT_EQ(FieldNames(list), (QStringList{QStringLiteral("EMAILID"), QStringLiteral("Name"),
                                             QStringLiteral("CC"), QStringLiteral("File")}));
}

TEST(MergedRecord, FillsTheMessageAsTheSendRunDoes) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    ASSERT_TRUE(TestEnv::writeFile(file, "attached\r\n"));
    // A record with no CC or BCC and an existing attachment, filled into a message that already
    // holds a CC.
    MergedRecord r;
    r.number = 4;
    r.to = QStringLiteral("ann@example.org");
    r.subject = QStringLiteral("Hi");
    r.body = {QStringLiteral("line")};
    r.attachment = file;
    // The lines in the sixth member go after the record's body, blank ones included, as the Body
    // check below shows: {"line", "  ", "ad"}.
    MessageSettings s{QStringLiteral("me@sender.example"),
                      QStringLiteral("Me"),
                      csISO8859,
                      meUU,
                      true,
                      {QStringLiteral("  "), QStringLiteral("ad")},
                      {}};
    TmsMessage m;
    // CC ends at 0 below, so FillMessage clears the message's lists before filling them.
    m.CC().AddAddress("left@over.example"); // from an earlier record
    // The fourth argument becomes the only extra header. The second call passes none, and the
    // header from this call is gone afterwards.
    EXPECT_EQ(FillMessage(m, r, s, "<id@x>").missingAttachments, QStringList());
    EXPECT_EQ(m.Sender().Address(), QByteArray("me@sender.example"));
    EXPECT_EQ(m.Sender().Name(), QByteArray("Me"));
    ASSERT_EQ(m.Recipients().Count(), 1);
    EXPECT_EQ(m.Recipients().Items(0).Address(), QByteArray("ann@example.org"));
    EXPECT_EQ(m.CC().Count(), 0);
    EXPECT_EQ(m.BCC().Count(), 0);
    EXPECT_EQ(m.Attachments().Count(), 1);
    EXPECT_EQ(m.Body(), (QByteArrayList{"line", "  ", "ad"}));
    EXPECT_EQ(m.Encoding(), meUU);
    EXPECT_EQ(m.CharSet(), csISO8859);
    EXPECT_TRUE(m.ReturnReceipt());
    EXPECT_EQ(QByteArrayList(m.Headers()), QByteArrayList{"Message-ID: <id@x>"});

    // An empty To still makes one entry; a missing attachment is reported
    // and left out; CC and BCC come when set.
    r.to.clear();
    r.cc = QStringLiteral("c@x.org");
    r.bcc = QStringLiteral("b@x.org");
    r.attachment = dir.filePath(QStringLiteral("missing.txt"));
    EXPECT_EQ(FillMessage(m, r, s).missingAttachments, QStringList{r.attachment});
    ASSERT_EQ(m.Recipients().Count(), 1);
    EXPECT_EQ(m.Recipients().Items(0).Address(), QByteArray());
    EXPECT_EQ(m.CC().Count(), 1);
    EXPECT_EQ(m.BCC().Count(), 1);
    EXPECT_EQ(m.Attachments().Count(), 0);
    EXPECT_TRUE(m.Headers().isEmpty());
}

// The id has the form <posmeran.CAMPAIGN.RECORD@DOMAIN>. ">", CR, LF, ":" and spaces are dropped
// from the campaign. The domain comes after the sender's '@', and localhost is used when there is
// no '@' or the domain is unusable, as with "bad domain>".
TEST(MergedRecord, MessageIdIsStableAndSafe) {
    struct Case {
        QByteArray campaign;
        int record;
        QByteArray sender;
        QByteArray expected;
    };
    const Case cases[] = {
        {"abc123", 7, "me@example.org", "<posmeran.abc123.7@example.org>"},
        // Merged or stored text never breaks the header.
        {"ab>\r\nX: y", 1, "me@example.org", "<posmeran.abXy.1@example.org>"},
        {"abc", 2, "no-domain", "<posmeran.abc.2@localhost>"},
        {"abc", 2, "me@bad domain>", "<posmeran.abc.2@localhost>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CampaignMessageId(c.campaign, c.record, c.sender), c.expected)
            << c.campaign.constData();
    const QByteArray hashed = CampaignMessageId("<>", 1, "a@b.c");
    EXPECT_EQ(hashed, CampaignMessageId("<>", 1, "a@b.c"));
    EXPECT_TRUE(hashed.startsWith("<posmeran.") && hashed.size() > 20) << hashed.constData();
}

// Each test gets its own temporary folder, a journal path in it that does not exist yet, and a
// fixed UTC time.
class JournalTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("letters.journal"));
    QDateTime t0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
};

// The file holds a campaign line followed by one JSON line per append, and read keeps each
// record's last line. The sixth argument of append asks for a sync. After true, false, true,
// false, only the last line is left unsynced, so unsynced() is 1.
TEST_F(JournalTest, LastLineOfARecordIsItsState) {
    {
        Journal j;
        // The id is left empty here, and open creates one, as the check below shows.
        j.open(path, JournalCampaign{{},
                                     QStringLiteral("list.csv"),
                                     QStringLiteral("Text;"),
                                     {},
                                     {},
                                     QStringLiteral("t.pmg")});
        EXPECT_FALSE(j.campaign().id.isEmpty());
        j.append(1, QStringLiteral("ann@x.org"), RecordState::Sending, {}, t0, true);
        j.append(1, QStringLiteral("ann@x.org"), RecordState::Sent, QStringLiteral("250 ok"), t0,
                 false);
        j.append(2, QStringLiteral("bob@x.org"), RecordState::Sending, {}, t0, true);
        j.append(3, QStringLiteral("cy@x.org"), RecordState::Failed, QStringLiteral("550 no"), t0,
                 false);
        EXPECT_EQ(j.unsynced(), 1);
    }
    const QByteArray text = TestEnv::readFile(path);
    const QList<QByteArray> lines = text.split('\n');
    // One campaign line and four appends, each ending in a newline, so split gives five lines and
    // an empty sixth.
    ASSERT_EQ(lines.size(), 6) << text.constData(); // five lines and the end
    EXPECT_TRUE(lines[0].startsWith("{\"campaign\":{")) << lines[0].constData();
    // Keys come in alphabetical order, and the time is UTC with a Z and no milliseconds.
    EXPECT_EQ(lines[2], QByteArray("{\"record\":1,\"reply\":\"250 ok\",\"state\":\"sent\","
                                   "\"time\":\"2026-03-01T10:00:00Z\",\"to\":\"ann@x.org\"}"));

    const JournalContents c = Journal::read(path);
    EXPECT_EQ(c.campaign.listFile, QStringLiteral("list.csv"));
    EXPECT_EQ(c.campaign.templateFile, QStringLiteral("t.pmg"));
    EXPECT_EQ(c.records.value(1).state, RecordState::Sent);
    EXPECT_EQ(c.records.value(2).state, RecordState::Sending);
    EXPECT_EQ(c.records.value(3).reply, QStringLiteral("550 no"));
    // A record left at "sending" may have gone: it counts as unknown.
    EXPECT_EQ(c.countIn(RecordState::Sent), 1);
    // Record 3, Failed, counts in neither figure, and only the Sent line's time goes into
    // sentTimes.
    EXPECT_EQ(c.countIn(RecordState::Unknown), 1);
    EXPECT_EQ(c.sentTimes, QList<QDateTime>{t0});
}

// Deferred lines reach the file with the next line that is not deferred,
// with a sync, or at the close, in the order they were appended.
TEST_F(JournalTest, DeferredLinesGoOutWithTheNextWriteInOrder) {
    // Reads the record numbers in file order, skipping the campaign line and the empty piece after
    // the last newline.
    const auto records = [this] {
        QList<int> out;
        const QList<QByteArray> lines = TestEnv::readFile(path).split('\n');
        for (const QByteArray &l : lines.mid(1))
            if (!l.isEmpty())
                out.append(QJsonDocument::fromJson(l).object().value(u"record").toInt());
        return out;
    };
    Journal j;
    j.open(path, JournalCampaign{});
    j.append(1, QStringLiteral("a@x.org"), RecordState::Sent, {}, t0, false, true);
    j.append(2, QStringLiteral("b@x.org"), RecordState::Sent, {}, t0, false, true);
    // The seventh argument defers a line: two deferred appends leave nothing past the campaign
    // line yet.
    EXPECT_EQ(records(), QList<int>{});
    j.append(3, QStringLiteral("c@x.org"), RecordState::Sending, {}, t0, false);
    // A line that is not deferred carries both waiting lines out ahead of it.
    EXPECT_EQ(records(), (QList<int>{1, 2, 3}));
    j.append(4, QStringLiteral("d@x.org"), RecordState::Sending, {}, t0, false, true);
    j.syncInBackground();
    j.append(5, QStringLiteral("e@x.org"), RecordState::Sent, {}, t0, false, true);
    j.append(6, QStringLiteral("f@x.org"), RecordState::Failed, {}, t0, false);
    j.append(7, QStringLiteral("g@x.org"), RecordState::Sent, {}, t0, false, true);
    j.sync();
    EXPECT_EQ(records(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    j.append(8, QStringLiteral("h@x.org"), RecordState::Sent, {}, t0, false, true);
    // close writes the one deferred line still held.
    j.close();
    EXPECT_EQ(records(), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// The line is written by hand for speed: it must stay the JSON a parser
// reads back, whatever a reply or an address holds.
TEST_F(JournalTest, LinesAreTheJsonOfWhatTheyHold) {
    // Empty text, JSON's quoting characters, control characters including NUL and DEL, and
    // characters outside ASCII, one of them beyond the 16-bit range.
    const QString texts[] = {
        QString(),
        QStringLiteral("250 2.0.0 Ok: queued as 4F2"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("tab\tnew line\ncr\rbell\x07 nul") + QChar(0) + QStringLiteral(" del\x7f"),
        QStringLiteral("zoë@bücher.example 漢字 😀"),
    };
    for (const QString &text : texts) {
        // Milliseconds are dropped: t0 plus 999 ms prints as the whole second.
        const QByteArray line =
            Journal::encodeLine(7, text, RecordState::Unknown, text, t0.addMSecs(999));
        ASSERT_TRUE(line.endsWith('\n'));
        QJsonParseError error;
        const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << line.constData();
        EXPECT_EQ(o.value(QStringLiteral("record")).toInt(), 7);
        EXPECT_EQ(o.value(QStringLiteral("to")).toString(), text);
        EXPECT_EQ(o.value(QStringLiteral("reply")).toString(), text);
        EXPECT_EQ(o.value(QStringLiteral("state")).toString(), QStringLiteral("unknown"));
        EXPECT_EQ(o.value(QStringLiteral("time")).toString(),
                  QStringLiteral("2026-03-01T10:00:00Z"));
        // The same bytes as a JSON writer's, so old and new lines compare.
        QJsonObject same = o;
        // QJsonObject keeps its keys sorted and Compact adds no spaces, so the hand-written line
        // must escape every character the same way this writer does.
        EXPECT_EQ(line, QJsonDocument(same).toJson(QJsonDocument::Compact) + '\n');
    }
}

TEST_F(JournalTest, TornLastLineReadsAsAbsentAndIsEndedOnReopen) {
    {
        Journal j;
        j.open(path, {});
        j.append(1, QStringLiteral("ann@x.org"), RecordState::Sending, {}, t0, true);
    }
    const QByteArray sent =
        Journal::encodeLine(1, QStringLiteral("ann@x.org"), RecordState::Sent, {}, t0);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The fragment has no newline, and read drops it, so record 1 stays at Sending.
    f.write(sent.left(sent.size() / 2)); // the crash came in the middle of the write
    f.close();
    EXPECT_EQ(Journal::read(path).records.value(1).state, RecordState::Sending);

    // Reopening keeps the campaign id from the first line. Record 2, written after the fragment,
    // still reads back as Sent, so the torn piece does not spoil the next line.
    const QString id = Journal::read(path).campaign.id;
    Journal j;
    j.open(path, {});
    EXPECT_EQ(j.campaign().id, id); // the campaign goes on
    j.append(2, QStringLiteral("bob@x.org"), RecordState::Sent, {}, t0, true);
    j.close();
    const JournalContents c = Journal::read(path);
    EXPECT_EQ(c.records.value(1).state, RecordState::Sending);
    EXPECT_EQ(c.records.value(2).state, RecordState::Sent);
}

// rotate on a journal that does not exist returns an empty string. After rounds 1 and 2 it renames
// the file to path.1 and path.2, so round 3's journal is the only one at `path`, while
// sentTimesWithRotated counts the sends of all three.
TEST_F(JournalTest, RotationKeepsEveryOldJournalAndTheDaysCount) {
    EXPECT_EQ(Journal::rotate(path), QString());
    for (int round = 1; round <= 3; ++round) {
        Journal j;
        j.open(path, {});
        j.append(round, QStringLiteral("x@x.org"), RecordState::Sent, {}, t0.addSecs(round), true);
        j.close();
        if (round < 3) {
            EXPECT_EQ(Journal::rotate(path), path + QLatin1Char('.') + QString::number(round));
        }
    }
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".1")));
    EXPECT_TRUE(QFile::exists(path + QStringLiteral(".2")));
    EXPECT_EQ(Journal::read(path).records.keys(), QList<int>{3});
    EXPECT_EQ(Journal::sentTimesWithRotated(path).size(), 3);
    // Each journal has a campaign id of its own: a new run, new Message-IDs.
    EXPECT_NE(Journal::read(path).campaign.id,
              Journal::read(path + QStringLiteral(".1")).campaign.id);
}

// pathForProject replaces only the last suffix: "spring.letters.pmj" becomes
// "spring.letters.journal". pathForUnsaved builds the name from the list's and template's base
// names in the data folder, plus a part that differs when only the list's folder differs.
TEST(JournalPaths, BesideTheProjectOrInTheDataFolder) {
    EXPECT_EQ(Journal::pathForProject(QStringLiteral("/p/spring.letters.pmj")),
              QStringLiteral("/p/spring.letters.journal"));
    const QString a = Journal::pathForUnsaved(QStringLiteral("/data"), QStringLiteral("/l/a.csv"),
                                              QStringLiteral("/t/x.pmg"));
    const QString b = Journal::pathForUnsaved(QStringLiteral("/data"), QStringLiteral("/m/a.csv"),
                                              QStringLiteral("/t/x.pmg"));
    EXPECT_TRUE(a.startsWith(QStringLiteral("/data/a-x-"))) << a.toStdString();
    EXPECT_TRUE(a.endsWith(QStringLiteral(".journal")));
    EXPECT_NE(a, b);
}

TEST(SendPolicy, VerdictOfEveryFailure) {
    using P = SendPhase;
    using K = FailureKind;
    struct Case {
        P phase;
        K kind;
        const char *reply;
        Verdict verdict;
    };
    const Case cases[] = {
        {P::Reply, K::Connection, "Operation timed out", Verdict::Unknown},
        {P::Reply, K::Reply, "", Verdict::Unknown}, // closed instead of replying
        {P::Reply, K::Canceled, "Operation has been canceled", Verdict::Unknown},
        {P::Data, K::Connection, "[10054] Connection reset by peer", Verdict::Retry},
        {P::Envelope, K::Reply, "", Verdict::Retry},
        {P::Connect, K::Connection, "[10061] Connection refused", Verdict::Retry},
        {P::Envelope, K::Canceled, "Operation has been canceled", Verdict::Canceled},
        {P::Envelope, K::Reply, "451 4.3.0 Temporary failure", Verdict::Retry},
        {P::Reply, K::Reply, "452 4.3.1 Insufficient storage", Verdict::Retry},
        {P::Connect, K::Reply, "421 4.7.0 Too many connections", Verdict::Throttle},
        {P::Envelope, K::Reply, "432 4.3.2 STOREDRV.ClientSubmit; sender thread limit exceeded",
         Verdict::Throttle},
        {P::Reply, K::Reply, "454 Throttling failure: Maximum sending rate exceeded",
         Verdict::Throttle},
        {P::Envelope, K::Reply, "451 4.7.1 Please slow down", Verdict::Throttle},
        {P::Envelope, K::Reply, "452 4.5.3 Too many recipients", Verdict::Throttle},
        {P::Envelope, K::Reply, "451 Try again later", Verdict::Throttle},
        {P::Envelope, K::Reply, "450 4.2.0 greylisted", Verdict::Throttle},
        {P::Envelope, K::Reply, "550 5.4.5 Daily user sending quota exceeded", Verdict::Quota},
        {P::Reply, K::Reply, "554 Message limit reached", Verdict::Quota},
        {P::Connect, K::Reply, "554 5.4.5 quota", Verdict::Quota},
        {P::Envelope, K::Reply, "550 5.1.1 User unknown", Verdict::Failed},
        {P::Reply, K::Reply, "554 5.6.0 Message rejected", Verdict::Failed},
        {P::Envelope, K::Local, "The address a<b needs ...", Verdict::Failed},
        {P::Connect, K::Reply, "535 5.7.8 Authentication credentials invalid", Verdict::Fatal},
        {P::Connect, K::Local, "The server does not offer STARTTLS", Verdict::Fatal},
        // Sign-in or the sender's domain refused stop the run wherever they
        // come, not one failure per record.
        {P::Envelope, K::Reply, "530 5.7.57 Client not authenticated to send mail", Verdict::Fatal},
        {P::Envelope, K::Reply,
         "550 5.7.26 Unauthenticated email from example.org is not "
         "accepted due to domain's DMARC policy",
         Verdict::Fatal},
        {P::Reply, K::Reply, "550 5.7.1 Message rejected: SPF check failed", Verdict::Fatal},
        {P::Reply, K::Reply, "550 5.7.1 Message rejected as spam", Verdict::Failed},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Classify({c.phase, c.kind, QString::fromUtf8(c.reply)}), c.verdict) << c.reply;
}

// RequestedWaitSeconds reads a wait only from 4xx replies, in seconds or minutes (2 minutes is
// 120), capped at 300. A reply with no number, or a 5xx one, asks for none.
TEST(SendPolicy, WaitsAndBackOff) {
    const std::pair<const char *, std::optional<int>> waits[] = {
        {"421 4.7.0 Try again in 30 seconds", 30},
        {"451 too busy, try again in 2 minutes", 120},
        {"421 try again in 100000 seconds", 300},
        {"454 Throttling failure", std::nullopt},
        {"450 4.2.1 Mailbox busy, try again after 4 seconds", 4},
        {"451 4.7.500 Server busy. Please retry in 2 minutes", 120},
        {"421 4.7.0 Retry-After: 60", 60},
        {"550 5.7.1 try again in 30 seconds", std::nullopt}, // a refusal asks for nothing
    };
    for (const auto &[reply, seconds] : waits)
        EXPECT_EQ(RequestedWaitSeconds(QString::fromUtf8(reply)), seconds) << reply;
    // At least the back-off, at least what the server asked for.
    EXPECT_EQ(RetryWaitSeconds(QStringLiteral("450 4.2.1 try again after 4 seconds"), 1), 4);
    EXPECT_EQ(RetryWaitSeconds(QStringLiteral("450 4.2.1 try again after 4 seconds"), 4), 16);
    EXPECT_EQ(RetryWaitSeconds(QStringLiteral("421 4.7.0 Try again later"), 2), 4);
    // For attempts 1 to 4 the back-off is 2 to the power of the attempt.
    EXPECT_EQ(BackoffSeconds(1), 2);
    EXPECT_EQ(BackoffSeconds(2), 4);
    EXPECT_EQ(BackoffSeconds(3), 8);
    EXPECT_EQ(BackoffSeconds(4), 16);
    // The enhanced code follows the reply code after a space or a hyphen; a reply without one
    // gives an empty string.
    EXPECT_EQ(EnhancedCode(QStringLiteral("550-5.4.5 quota")), QStringLiteral("5.4.5"));
    EXPECT_EQ(EnhancedCode(QStringLiteral("550 User unknown")), QString());
}

// PolicyRefusal returns one of three things. For replies refusing password sign-in it gives fixed
// advice. For replies refusing the sender's domain it gives a sentence quoting the whole reply.
// Anything else gives an empty string.
TEST(SendPolicy, SignInAndDomainRefusalsSayWhatToDo) {
    const char *const signIn[] = {
        "535 5.7.139 Authentication unsuccessful, basic authentication is disabled",
        "550 5.7.30 Basic authentication is not supported for Client Submission",
        "535 5.7.3 Authentication unsuccessful: basic authentication not supported",
        "534-5.7.9 Application-specific password required",
        "530 5.7.57 Client not authenticated to send mail",
        "530 5.7.0 Authentication Required",
    };
    for (const char *reply : signIn)
        EXPECT_TRUE(PolicyRefusal(QString::fromUtf8(reply))
                        .startsWith(u"The provider no longer accepts a password for sending: "
                                    "sign in with OAuth2 on the Mail Configuration page (or use "
                                    "an app password). "))
            << reply;
    const char *const domain[] = {
        "550 5.7.26 This message does not have authentication information",
        "550 5.7.515 Access denied, sending domain does not meet the required authentication "
        "level",
        "550 5.7.25 The IP address sending this message does not have a PTR record",
        "550 5.7.1 Rejected by DMARC policy",
    };
    for (const char *reply : domain)
        EXPECT_EQ(PolicyRefusal(QString::fromUtf8(reply)),
                  QStringLiteral("The provider refuses mail from this sender's domain: %1. The "
                                 "domain's SPF, DKIM and DMARC records must allow this server.")
                      .arg(QString::fromUtf8(reply)));
    // Wrong passwords, refused recipients and temporary replies are not
    // the provider's policy.
    for (const char *reply :
         {"535 5.7.8 Authentication credentials invalid", "550 5.7.1 Relaying denied",
          "451 4.7.26 try later", "530 Must issue a STARTTLS command first"})
        EXPECT_EQ(PolicyRefusal(QString::fromUtf8(reply)), QString()) << reply;
}

// `now` is built without a time spec. A time alone means today if it is still ahead of now,
// otherwise tomorrow: 14:30 against 14:30:10 moves to the next day, while 14:30:20 stays today.
// Surrounding spaces are ignored, and an impossible time or date, or words, give a null QDateTime.
TEST(SendPolicy, StartTimes) {
    const QDateTime now(QDate(2026, 3, 1), QTime(14, 30, 10));
    const std::pair<const char *, QDateTime> cases[] = {
        {"2026-03-02 08:00", QDateTime(QDate(2026, 3, 2), QTime(8, 0))},
        {" 2026-03-02 08:00:30 ", QDateTime(QDate(2026, 3, 2), QTime(8, 0, 30))},
        {"15:00", QDateTime(QDate(2026, 3, 1), QTime(15, 0))},
        {"14:30", QDateTime(QDate(2026, 3, 2), QTime(14, 30))}, // the next 14:30
        {"14:30:20", QDateTime(QDate(2026, 3, 1), QTime(14, 30, 20))},
        {"25:00", QDateTime()},
        {"tomorrow", QDateTime()},
        {"2026-02-30 10:00", QDateTime()},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ParseStartTime(QString::fromUtf8(text), now), expected) << text;
}

// SyncBatch is 1 below a rate of 100, then a tenth of the rate capped at 64: 250 gives 25, 640
// gives 64, and 5000 stays at 64.
TEST(SendPolicy, OneSyncCoversMoreRecordsOnlyWhenFast) {
    const std::pair<int, int> cases[] = {{0, 1},    {99, 1},   {100, 10},
                                         {250, 25}, {640, 64}, {5000, 64}};
    for (const auto &[rate, batch] : cases)
        EXPECT_EQ(SyncBatch(rate), batch) << rate;
}

// RateLimiter takes the limits for the minute, the hour and the day, and the send times of earlier
// runs.
TEST(RateLimiter, SpacingHourAndRollingDay) {
    const QDateTime t0(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    {
        RateLimiter l({30, 0, 0}, {});
        EXPECT_EQ(l.check(t0).waitMs, 0);
        l.attemptStarted(t0);
        // Thirty a minute spaces attempts 2000 ms apart, counted from attemptStarted: at 500 ms
        // the wait is 1500 ms, and at 2 s there is none.
        EXPECT_EQ(l.check(t0.addMSecs(500)).waitMs, 1500);
        EXPECT_EQ(l.check(t0.addSecs(2)).waitMs, 0);
    }
    {
        // Two an hour: the third waits until the first is an hour old.
        RateLimiter l({0, 2, 0}, {});
        l.sent(t0);
        l.sent(t0.addSecs(600));
        // The hour counts sends. The first one turns an hour old at 3600 s, so at 1200 s the wait
        // is 3600 - 1200 = 2400 s.
        EXPECT_EQ(l.check(t0.addSecs(1200)).waitMs, 2400 * 1000);
        EXPECT_EQ(l.check(t0.addSecs(3601)).waitMs, 0);
    }
    {
        // The day counts earlier runs' sends, and frees when the oldest
        // counted one is a day old.
        RateLimiter l({0, 0, 2}, {t0.addSecs(-86400 - 5), t0.addSecs(-100)});
        EXPECT_FALSE(l.check(t0).dayFull);
        l.sent(t0);
        const auto d = l.check(t0.addSecs(1));
        EXPECT_TRUE(d.dayFull);
        // The day frees when the oldest counted send, the one at -100 s, turns a day old.
        EXPECT_EQ(d.freesAt, t0.addSecs(-100 + 86400));
    }
}

// WriteFailedRecordsCsv writes the given field names plus Status and Reply, one CRLF row per
// record, in UTF-8. Fields holding a comma or a quote are quoted, with inner quotes doubled.
// Values missing from a short row come out empty, and the record number is not written.
TEST(FailedRecords, CsvReadsBackAsAList) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("failed.csv"));
    WriteFailedRecordsCsv(path, {QStringLiteral("EMAILID"), QStringLiteral("Name")},
                          {{2,
                            {QStringLiteral("bob@x.org"), QStringLiteral("Bob \"B\" Jr, Esq")},
                            QStringLiteral("failed"),
                            QStringLiteral("550 5.1.1 No, never")},
                           {5, {QStringLiteral("zoë@x.org")}, QStringLiteral("unknown"), {}}});
    EXPECT_EQ(TestEnv::readFile(path),
              QByteArray("EMAILID,Name,Status,Reply\r\n"
                         "bob@x.org,\"Bob \"\"B\"\" Jr, Esq\",failed,\"550 5.1.1 No, never\"\r\n"
                         "zo\xc3\xab@x.org,,unknown,\r\n"));
    // Reading back with the same table settings gives the original values.
    TTextTable t;
    t.SetDivChar(',');
    t.SetSepChar('"');
    t.SetFileName(path);
    t.Open();
    ASSERT_EQ(t.RecordCount(), 2);
    EXPECT_EQ(t.FieldByName(QStringLiteral("Name"))->AsString(),
              QStringLiteral("Bob \"B\" Jr, Esq"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("Reply"))->AsString(),
              QStringLiteral("550 5.1.1 No, never"));
    EXPECT_EQ(t.FieldByName(QStringLiteral("Status"))->AsString(), QStringLiteral("failed"));
}

} // namespace
