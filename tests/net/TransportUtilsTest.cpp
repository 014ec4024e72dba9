// The pieces of the transport that need no server: the time-out counter,
// the temporary file, the numbered texts and the SMTP line helpers.
#include "NetTestSupport.h"

#include "mail/MailExceptions.h"
#include "net/SmtpProtocol.h"
#include "net/SocketErrors.h"
#include "net/TempFileStream.h"
#include "net/TimeCounter.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The counter ticks through the event loop, so the tests wait by running a local loop; a plain
// sleep would let no tick arrive.
void RunEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(TimeCounter, TimesOutAtTheTickThatEndsTheTimeOutAndStaysTimedOut) {
    TTimeCounter counter;
    // A new counter starts with a 60 s time-out.
    EXPECT_EQ(counter.TimeOut(), 60);
    counter.setTimeOut(2);
    QElapsedTimer clock;
    clock.start();
    counter.Start();
    QEventLoop loop;
    // The loop ends at the first tick that finds the counter timed out. With a 2 s time-out that
    // lands between 1.9 and 3.5 s.
    QObject::connect(&counter, &TTimeCounter::Ticked, &loop, [&] {
        if (counter.TimedOut())
            loop.quit();
    });
    loop.exec();
    EXPECT_GE(clock.elapsed(), 1900);
    EXPECT_LT(clock.elapsed(), 3500);
    EXPECT_LE(counter.Remaining(), 0);
    // Sticky: neither Stop nor a new Start clears it, only the owner.
    counter.Stop();
    counter.Start();
    EXPECT_TRUE(counter.TimedOut());
    counter.Stop();
    counter.setTimedOut(false);
    EXPECT_FALSE(counter.TimedOut());
}

TEST(TimeCounter, StopBeforeTheTimeOutLeavesTheFlagClear) {
    TTimeCounter counter;
    counter.setTimeOut(1);
    counter.Start();
    // Stopping at 300 ms, before the first tick, means that no tick is counted during the next 1.2
    // s either.
    RunEventLoopFor(300);
    counter.Stop();
    RunEventLoopFor(1200);
    EXPECT_FALSE(counter.TimedOut());
    EXPECT_EQ(counter.Remaining(), 1);
}

TEST(TimeCounter, StartBeginsAFreshSecondAndStopHoldsTheCount) {
    TTimeCounter counter;
    counter.setTimeOut(5);
    counter.Start();
    RunEventLoopFor(700);
    // The restart at 700 ms puts off the first tick, so 1400 ms after the first Start the count is
    // still 5. It drops to 4 only 1300 ms after the restart.
    counter.Start(); // the first tick is now a whole second away again
    EXPECT_TRUE(counter.Running());
    RunEventLoopFor(700);
    EXPECT_EQ(counter.Remaining(), 5);
    RunEventLoopFor(600);
    EXPECT_EQ(counter.Remaining(), 4);
    counter.Stop();
    EXPECT_FALSE(counter.Running());
    RunEventLoopFor(1200);
    EXPECT_EQ(counter.Remaining(), 4);
    // Running again after a stop counts from a fresh second as well.
    counter.Start();
    RunEventLoopFor(1300);
    // The expected 4, not 3, fits only if this Start sets the count back to the full 5 and then
    // one tick follows.
    EXPECT_EQ(counter.Remaining(), 4);
}

TEST(TimeCounter, ZeroOrNegativeTimeOutEndsAtTheFirstTick) {
    for (int timeOut : {0, -5}) {
        TTimeCounter counter;
        counter.setTimeOut(timeOut);
        counter.Start();
        // Even with no time left, the flag is not set until the first tick.
        EXPECT_FALSE(counter.TimedOut());
        RunEventLoopFor(1300);
        EXPECT_TRUE(counter.TimedOut()) << timeOut;
    }
}

TEST(TempFileStream, TwoStreamsUseTwoFilesAndBothAreGoneAfterwards) {
    QString first, second;
    {
        TTempFileStream a;
        TTempFileStream b;
        first = a.fileName();
        second = b.fileName();
        EXPECT_NE(first, second);
        for (const QString &name : {first, second}) {
            // Names start with "ms" and end with ".TMP", the two are distinct, and both files
            // exist while their streams live.
            const QString base = QFileInfo(name).fileName();
            EXPECT_TRUE(base.startsWith(QStringLiteral("ms"))) << base.toStdString();
            EXPECT_TRUE(base.endsWith(QStringLiteral(".TMP"))) << base.toStdString();
            EXPECT_TRUE(QFile::exists(name));
        }
        // The stream reads back what was written, like any QIODevice.
        ASSERT_EQ(a.write("hello"), 5);
        ASSERT_TRUE(a.seek(0));
        EXPECT_EQ(a.readAll(), "hello");
    }
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
}

TEST(TempFileStream, FileIsGoneAlsoWhenTheWorkFails) {
    QString name;
    try {
        TTempFileStream stream;
        name = stream.fileName();
        // The exception unwinds the stream's scope, so its destructor removes the file.
        throw std::runtime_error("encoder failed");
    } catch (const std::runtime_error &) {
    }
    ASSERT_FALSE(name.isEmpty());
    EXPECT_FALSE(QFile::exists(name));
}

TEST(SocketErrors, NumberedTexts) {
    const struct {
        int number;
        const char *text;
    } cases[] = {
        {57002, "Server property is required"},
        {57003, "Invalid Winsock version"},
        {57004, "Error resolving remote host"},
        {57005, "Service name is required"},
        {57008, "You have to connect to the server first"},
        {57102, "MailMessage property must be assigned"},
        {10004, "[10004] Interrupted function call"},
        {10013, "[10013] Permission denied."},
        {10054, "[10054] Connection reset by peer"},
        {10061, "[10061] Connection refused"},
        {10065, "[10065] No Route to Host"},
        {11001, "[11001] Host not found"},
        {11004, "[11004] Valid name, no data record of requested type"},
        {10107, "Error #10107"},
        {57001, "Error #57001"},
        {0, "Error #0"},
    };
    // Known numbers map to fixed texts, some with "[n]" in front. Unknown numbers, including 0 and
    // 57001, which lies between known ones, give "Error #n".
    for (const auto &c : cases)
        EXPECT_EQ(SocketErrors::Text(c.number), QString::fromLatin1(c.text)) << c.number;
}

TEST(SmtpReplyLines, CodesAndMultiLineMarkers) {
    const struct {
        const char *line;
        int code;
        bool continuation;
        bool closes250;
    } cases[] = {
        {"250 ok", 250, false, true},  {"250-first", 250, true, false},
        {"250", 250, false, true}, // RFC 5321 4.2: the text is optional
        {"250-", 250, true, false},    {"251 other", 251, false, false},
        {"hello", -1, false, false},   {"", -1, false, false},
        {"25", 25, false, false},      {"220-a-b", 220, true, false},
        {"250 a-b", 250, false, true}, {"2500 x", 250, false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Smtp::ReplyCode(c.line), c.code) << c.line;
        EXPECT_EQ(Smtp::IsContinuationLine(c.line), c.continuation) << c.line;
        EXPECT_EQ(Smtp::IsClosingLine(c.line, 250), c.closes250) << c.line;
    }
    // 250 counts as positive and 354 as intermediate; -1 is neither.
    EXPECT_TRUE(Smtp::IsPositive(250));
    EXPECT_FALSE(Smtp::IsPositive(354));
    EXPECT_TRUE(Smtp::IsIntermediate(354));
    EXPECT_FALSE(Smtp::IsIntermediate(250)); // DATA answered 250 is a refusal
    EXPECT_FALSE(Smtp::IsPositive(-1));
    EXPECT_FALSE(Smtp::IsIntermediate(-1));
}

TEST(SmtpEnvelope, CommandsAreNeverCut) {
    const QByteArray longAddress = QByteArray(300, 'a') + "@example.com";
    // A 312-byte address goes into the command whole, and an empty one gives "<>".
    EXPECT_EQ(Smtp::MailFromCommand(longAddress), "MAIL FROM:<" + longAddress + ">");
    EXPECT_EQ(Smtp::RcptToCommand(longAddress), "RCPT TO:<" + longAddress + ">");
    EXPECT_EQ(Smtp::RcptToCommand(""), "RCPT TO:<>");
}

TEST(SmtpEnvelope, AddressesThatCouldInjectCommandsAreRefused) {
    const QByteArray hostile[] = {
        "a@b.c\r\nRCPT TO:<victim@x.y>",
        "a@b.c\nDATA",
        "a@b.c\r",
        QByteArray("a@b.c\0x", 7),
        "a@b.c>\r\nRSET",
        "<a@b.c",
        "a>@b.c",
    };
    for (const QByteArray &address : hostile) {
        try {
            // CR, LF, NUL and stray angle brackets are all refused with EMessageError, whose text
            // starts with the address in quotes.
            Smtp::CheckEnvelopeAddress(address);
            ADD_FAILURE() << "accepted " << address.toStdString();
        } catch (const EMessageError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("The address \"")))
                << e.message().toStdString();
            // The text shows the control characters, it does not contain them.
            EXPECT_FALSE(e.message().contains(QLatin1Char('\r')));
            EXPECT_FALSE(e.message().contains(QLatin1Char('\n')));
        }
    }
    // An empty address, a quoted local part with a space, and 300 bytes without '@' are all
    // accepted.
    for (const QByteArray &address : {QByteArray("a@b.c"), QByteArray(""),
                                      QByteArray("\"odd name\"@example.com"), QByteArray(300, 'x')})
        EXPECT_NO_THROW(Smtp::CheckEnvelopeAddress(address)) << address.toStdString();
}

TEST(SmtpTransparency, EveryLineStartingWithADotGetsOneMore) {
    const struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", ""},
        {".", ".."},
        {".\r\n", "..\r\n"},
        {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n"},
        {"a\r\n.abc\r\n", "a\r\n..abc\r\n"},
        {"a\r\n..\r\n", "a\r\n...\r\n"},
        {"a.b\r\n x.\r\n", "a.b\r\n x.\r\n"},
        {"a\n.b\n", "a\n..b\n"}, // a bare LF ends a line for many servers
        {"a\r.b", "a\r.b"},
    };
    for (const auto &c : cases) {
        // A dot is doubled at the start of the text or after an LF. After a lone CR it is not, so
        // "a\r.b" stays the same.
        EXPECT_EQ(Smtp::DotStuff(c.in), QByteArray(c.out)) << c.in;
        // The device gives the same bytes however the writes are split.
        for (int piece : {1, 2, 3, 1000}) {
            QBuffer target;
            target.open(QIODevice::WriteOnly);
            {
                Smtp::DotStuffingDevice device(target);
                const QByteArray in(c.in);
                // Writes of 1 byte deliver the '.' separately from the LF before it, so the device
                // has to keep the line-start state from one write to the next.
                for (qsizetype i = 0; i < in.size(); i += piece)
                    ASSERT_EQ(device.write(in.mid(i, piece)), in.mid(i, piece).size());
            }
            // The check is made after the device's scope has ended.
            EXPECT_EQ(target.data(), QByteArray(c.out)) << c.in << " in pieces of " << piece;
        }
    }
}

} // namespace
