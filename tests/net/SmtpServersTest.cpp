// The SMTP client against real servers on the loopback: Postfix's
// smtp-sink and Python's aiosmtpd. What they store must be exactly what the
// encoder wrote; nothing may be lost or doubled over long sessions.
#include "NetTestSupport.h"

#include "mail/message/Message.h"
#include "net/Smtp.h"

#include "utils/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

using namespace NetTest;

namespace {

// Directory holding the .json message files that the tests name; it is passed to TestEnv::run with
// each command so that bare names such as "dots.json" are given on its command line.
QString MessagesDir() {
    return TestEnv::testSourceDir() + QStringLiteral("/net/messages");
}

// The message text without its Date and Message-ID fields (and their
// folded continuation lines), which differ from one encoding to the next.
QByteArray WithoutDateAndMessageId(const QByteArray &text) {
    // This is the index of the blank line that ends the head, or -1 when there is none. In that
    // case the whole text is treated as head. For "A: 1\r\n\r\nbody" it is 4, so head is "A:
    // 1\r\n" and the part put back on the end is "\r\nbody".
    const qsizetype headerEnd = text.indexOf("\r\n\r\n");
    const QByteArray head = headerEnd < 0 ? text : text.left(headerEnd + 2);
    QByteArray out;
    bool skipping = false;
    // Splitting on LF leaves each line's CR in place, so adding '\n' back restores CRLF. The empty
    // piece after the head's final LF is dropped by the check below.
    for (const QByteArray &line : head.split('\n')) {
        if (line.isEmpty())
            continue;
        // A folded line keeps the skipping decision of the field it continues, so a Message-ID
        // folded over two lines is dropped whole.
        const bool continuation = line.startsWith(' ') || line.startsWith('\t');
        if (!continuation) {
            // The field name is compared in lower case, so "DATE:" and "Date:" are both removed.
            const QByteArray lower = line.toLower();
            skipping = lower.startsWith("date:") || lower.startsWith("message-id:");
        }
        if (!skipping)
            out += line + '\n';
    }
    // Without a blank line only the filtered lines are returned. Otherwise the body follows byte
    // for byte.
    return headerEnd < 0 ? out : out + text.mid(headerEnd + 2);
}

// The text with its multipart boundaries (random each time) numbered in
// the order they appear.
QByteArray WithNumberedBoundaries(QByteArray text) {
    // The pattern captures the boundary value with or without quotes, up to a quote, a semicolon
    // or the end of the line. The match is case-insensitive, so "Boundary=" also counts.
    static const QRegularExpression boundary(QStringLiteral("boundary=\"?([^\";\r\n]+)\"?"),
                                             QRegularExpression::CaseInsensitiveOption);
    auto it = boundary.globalMatch(QString::fromLatin1(text));
    int n = 0;
    while (it.hasNext()) {
        const QByteArray value = it.next().captured(1).toLatin1();
        // Every occurrence of the value is replaced, in the header parameter and in the delimiter
        // lines alike. The matches come from a QString copy made before the loop, so replacing in
        // `text` does not disturb the iteration. Two encodings compare equal when their boundaries
        // appear in the same order.
        text.replace(value, QByteArray("BOUNDARY" + QByteArray::number(++n)));
    }
    return text;
}

// Date and Message-ID are removed before the boundaries are numbered.
QByteArray Comparable(const QByteArray &text) {
    return WithNumberedBoundaries(WithoutDateAndMessageId(text));
}

// Waits until `count` reaches `expected` or nothing changes for a while.
template <typename F> int WaitForCount(F count, int expected) {
    // It polls every 50 ms for at most 20 s in all and returns the last count. On time-out that
    // count may be below `expected`, so the caller checks it.
    QElapsedTimer clock;
    clock.start();
    int n = count();
    while (n < expected && clock.elapsed() < 20000) {
        QThread::msleep(50);
        n = count();
    }
    return n;
}

class SmtpServers : public ::testing::Test {
protected:
    // The timeout is 30, and Connect is called only after the server is set.
    void Connect(TmsSMTP &smtp, const QString &server) {
        smtp.setWinsockLoaded(true);
        smtp.setServer(server);
        smtp.setTimeOut(30);
        smtp.Connect();
    }
};

// All three messages go over one session on the same message object, refilled each time. The body
// lines "." and ".x" need dot-stuffing to arrive intact.
TEST_F(SmtpServers, SmtpSinkTakesSeveralMessagesOverOneSession) {
    SmtpSink sink;
    ASSERT_TRUE(sink.start(true));
    TmsSMTP smtp;
    TmsMessage message;
    smtp.setMailMessage(&message);
    EventLog events;
    events.attach(smtp);
    Connect(smtp, sink.address());
    for (int i = 1; i <= 3; ++i) {
        FillMessage(message, {"a@example.com", "b@example.com"},
                    {QByteArray("Message ") + QByteArray::number(i), ".", ".x"});
        smtp.Send();
    }
    smtp.Disconnect();
    EXPECT_EQ(events.lines.count(QStringLiteral("OnMailSent")), 3);
    EXPECT_EQ(events.lines.filter(QStringLiteral("OnError")), QStringList());
    // The sink may still be writing after Disconnect returns, so the dump is polled until it shows
    // one X-Mail-Args line per message.
    const int stored = WaitForCount([&] { return int(sink.dump().count("X-Mail-Args:")); }, 3);
    EXPECT_EQ(stored, 3);
    // The second recipient must appear in every one of the three transactions.
    EXPECT_EQ(sink.dump().count("X-Rcpt-Args: <b@example.com>"), 3);
}

TEST_F(SmtpServers, AiosmtpdStoresExactlyWhatTheEncoderWrote) {
    const QStringList names = {"dots.json", "long-lines.json", "binary.json", "uu.json",
                               "utf8.json"};
    AiosmtpdStore server;
    ASSERT_TRUE(server.start());
    // All messages over one session of the command-line front.
    QStringList args = {QStringLiteral("send"), QStringLiteral("--server"), server.address(),
                        QStringLiteral("--timeout"), QStringLiteral("20")};
    args += names;
    // One "send" run carries all five files, with a 120 s limit on the process.
    const auto sent = TestEnv::run(TestEnv::cliPath(), args, {}, 120000, MessagesDir());
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString() << sent.out.toStdString();
    const QList<QByteArray> lines = sent.out.split('\n');
    // A single OnOpen and a single "221 Bye" show that every file went over one connection.
    EXPECT_EQ(lines.count("OnOpen"), 1);
    EXPECT_EQ(lines.count("OnMailSent"), names.size());
    EXPECT_EQ(lines.count("S: 250 OK stored"), names.size());
    EXPECT_EQ(lines.count("S: 221 Bye"), 1);
    EXPECT_TRUE(sent.err.isEmpty()) << sent.err.toStdString();

    // The loop below pairs files[i] with names[i], so it depends on messageFiles listing the
    // stored files in the order they were sent.
    const int stored =
        WaitForCount([&] { return int(server.messageFiles().size()); }, int(names.size()));
    ASSERT_EQ(stored, names.size());
    const QStringList files = server.messageFiles();
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        // Each file is encoded again through the command-line "encode" command. The two texts are
        // compared via Comparable, because Date, Message-ID and boundaries differ between runs.
        const auto encoded = TestEnv::run(TestEnv::cliPath(), {QStringLiteral("encode"), names[i]},
                                          {}, 60000, MessagesDir());
        ASSERT_EQ(encoded.exitCode, 0) << encoded.err.toStdString();
        const QByteArray received = TestEnv::readFile(files[i]);
        EXPECT_EQ(Comparable(received), Comparable(encoded.out));
        // Comparable removed Date, so this checks separately that the stored message still has
        // one.
        EXPECT_TRUE(received.contains("\r\nDate: ") || received.startsWith("Date: "));

        // The envelope: the sender, then To, CC and BCC in order.
        const QJsonObject json =
            QJsonDocument::fromJson(TestEnv::readFile(MessagesDir() + '/' + names[i])).object();
        // The expected envelope is the sender, then every to, cc and bcc address, one per line
        // with a final LF. BCC addresses are in the envelope even though they are not header
        // fields.
        QByteArrayList envelope = {json.value(QStringLiteral("sender"))
                                       .toObject()
                                       .value(QStringLiteral("address"))
                                       .toString()
                                       .toUtf8()};
        for (const char *list : {"to", "cc", "bcc"})
            for (const QJsonValue &entry : json.value(QLatin1String(list)).toArray())
                envelope.append(
                    entry.toObject().value(QStringLiteral("address")).toString().toUtf8());
        // The server keeps each envelope in a file with the same name, ending ".env" instead of
        // ".eml".
        QString envFile = files[i];
        envFile.replace(QStringLiteral(".eml"), QStringLiteral(".env"));
        EXPECT_EQ(TestEnv::readFile(envFile), envelope.join('\n') + '\n');
    }
}

TEST_F(SmtpServers, CommandLineReportsAFailedMessageAndGoesOn) {
    ScriptedServer server;
    // The script rejects the first RCPT with 550 and expects RSET before the second copy of
    // dots.json goes through.
    ASSERT_TRUE(server.start(
        {"S: 220 hi", "C: HELO *", "S: 250 ok", "C: MAIL FROM:<sender@example.com>", "S: 250 ok",
         "C: RCPT TO:<ann@example.com>", "S: 550 no such user", "C: RSET", "S: 250 reset",
         "C: MAIL FROM:<sender@example.com>", "S: 250 ok", "C: RCPT TO:<ann@example.com>",
         "S: 250 ok", "C: DATA", "S: 354 go", "DATA", "S: 250 queued", "C: QUIT", "S: 221 bye"}));
    const auto sent =
        TestEnv::run(TestEnv::cliPath(),
                     {QStringLiteral("send"), QStringLiteral("--server"), server.address(),
                      QStringLiteral("dots.json"), QStringLiteral("dots.json")},
                     {}, 60000, MessagesDir());
    // The exit code is 1 because one message failed, even though the other was sent.
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(sent.err.contains("dots.json: 550 no such user")) << sent.err.toStdString();
    EXPECT_TRUE(sent.out.contains("OnAddressRejected <ann@example.com> 550 no such user\n"))
        << sent.out.toStdString();
    EXPECT_EQ(sent.out.count("OnMailSent\n"), 1);
    EXPECT_TRUE(server.finish()) << server.diagnostics().toStdString();

    // Without --server the run stops with exit code 1 and a message naming the missing option.
    const auto usage =
        TestEnv::run(TestEnv::cliPath(), {QStringLiteral("send"), QStringLiteral("dots.json")});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_TRUE(usage.err.contains("--server")) << usage.err.toStdString();

    // A peer is created and destroyed in an inner scope, so its port was just bound and then
    // released. The test expects a connection there to be refused.
    quint16 closedPort;
    {
        LoopbackPeer gone;
        closedPort = gone.port();
    }
    const auto refused =
        TestEnv::run(TestEnv::cliPath(),
                     {QStringLiteral("send"), QStringLiteral("--server"),
                      QStringLiteral("127.0.0.1:%1").arg(closedPort), QStringLiteral("dots.json")},
                     {}, 60000, MessagesDir());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("[10061] Connection refused")) << refused.err.toStdString();
}

// Sends `count` numbered messages over one session; returns the numbers
// the server received, as many times as it received them.
template <typename Server> void SendNumbered(Server &server, int count) {
    // Subject is set after FillMessage, so each message carries its own number in the field that
    // SubjectNumbers reads.
    TmsSMTP smtp;
    TmsMessage message;
    smtp.setMailMessage(&message);
    smtp.setWinsockLoaded(true);
    smtp.setServer(server.address());
    smtp.setTimeOut(30);
    smtp.Connect();
    for (int i = 1; i <= count; ++i) {
        FillMessage(message, {"a@example.com"},
                    {QByteArray("Reliability ") + QByteArray::number(i), ".", "end"});
        message.setSubject("Reliability " + QByteArray::number(i));
        smtp.Send();
    }
    smtp.Disconnect();
}

QList<int> SubjectNumbers(const QByteArray &text) {
    // The pattern is anchored per line (MultilineOption) and allows a trailing CR, so it matches
    // CRLF and LF text alike. The body line "Reliability n" has no "Subject: " prefix and is not
    // counted.
    static const QRegularExpression subject(QStringLiteral("^Subject: Reliability (\\d+)\\r?$"),
                                            QRegularExpression::MultilineOption);
    QList<int> numbers;
    auto it = subject.globalMatch(QString::fromLatin1(text));
    while (it.hasNext())
        numbers.append(it.next().captured(1).toInt());
    return numbers;
}

void ExpectEachOnce(QList<int> numbers, int count) {
    // The size check catches loss and doubling together. After sort and unique the size must still
    // be `count`, so there are no duplicates. Then first 1 and last `count` make the set exactly
    // 1..count. For {1,2,2} with count 3 the first check passes, but unique leaves {1,2} and the
    // second check fails.
    EXPECT_EQ(numbers.size(), count);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    EXPECT_EQ(numbers.size(), count);
    if (!numbers.isEmpty()) {
        EXPECT_EQ(numbers.first(), 1);
        EXPECT_EQ(numbers.last(), count);
    }
}

TEST_F(SmtpServers, TenThousandMessagesToSmtpSinkNothingLostOrDoubled) {
    SmtpSink sink;
    ASSERT_TRUE(sink.start(true));
    const int count = 10000;
    SendNumbered(sink, count);
    // The result is not checked here; ExpectEachOnce reports any shortfall.
    WaitForCount([&] { return int(sink.dump().count("X-Mail-Args:")); }, count);
    ExpectEachOnce(SubjectNumbers(sink.dump()), count);
}

TEST_F(SmtpServers, ThousandMessagesToAiosmtpdNothingLostOrDoubled) {
    AiosmtpdStore server;
    ASSERT_TRUE(server.start());
    const int count = 1000;
    SendNumbered(server, count);
    WaitForCount([&] { return int(server.messageFiles().size()); }, count);
    QList<int> numbers;
    for (const QString &file : server.messageFiles())
        numbers += SubjectNumbers(TestEnv::readFile(file));
    ExpectEachOnce(numbers, count);
}

} // namespace
