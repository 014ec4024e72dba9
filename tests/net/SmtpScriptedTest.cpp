// The SMTP client against a scripted server: each case is a table of the
// server's S: lines and the client's expected C: lines, the client's calls,
// their outcomes and the events they fired.
#include "NetTestSupport.h"

#include "mail/MailExceptions.h"
#include "mail/message/Message.h"
#include "net/NetExceptions.h"
#include "net/Smtp.h"

#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace NetTest;

namespace {

// This is the opening shared by most scripts: the greeting, the client's HELO and its acceptance.
const QStringList Greeting = {"S: 220 scripted ready", "C: HELO *", "S: 250 hello"};
const QStringList Quit = {"C: QUIT", "S: 221 bye"};

// Mail builds one whole transaction. The bare "DATA" step stands for the message text. For
// example, two recipients give 2 + 2×2 + 4 = 10 steps.
QStringList Mail(const QStringList &rcpts) {
    QStringList steps = {"C: MAIL FROM:<sender@example.com>", "S: 250 sender ok"};
    for (const QString &rcpt : rcpts)
        steps << "C: RCPT TO:<" + rcpt + ">"
              << "S: 250 recipient ok";
    steps << "C: DATA"
          << "S: 354 go ahead"
          << "DATA"
          << "S: 250 queued";
    return steps;
}

// Sent lists the events of a successful Send, and Closed lists the events when the session closes.
const QStringList Sent = {"OnPrepare", "OnSending", "OnMailSent"};
const QStringList Closed = {"OnClosing", "OnClosed"};

// DialogueCase describes one scripted dialogue. proceed is handed to the event log's attach, and
// timeOut is in seconds; the cases that expect a timeout set it to 1 to finish quickly.
struct DialogueCase {
    const char *name;
    QStringList script;
    QStringList actions;  // "Connect", "Send", "Disconnect"
    QStringList outcomes; // one per action
    QStringList events;
    QList<QByteArray> to = {"a@example.com"};
    QList<QByteArray> cc = {};
    bool proceed = false;
    int timeOut = 10;
};

// PrintTo lets gtest show the case's name in messages instead of the struct's raw bytes.
void PrintTo(const DialogueCase &c, std::ostream *os) {
    *os << c.name;
}

class SmtpDialogue : public ::testing::TestWithParam<DialogueCase> {};

TEST_P(SmtpDialogue, PlaysAsScripted) {
    const DialogueCase &c = GetParam();
    ScriptedServer server;
    ASSERT_TRUE(server.start(c.script));
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(server.address());
    smtp.setTimeOut(c.timeOut);
    TmsMessage message;
    FillMessage(message, c.to);
    for (const QByteArray &address : c.cc)
        message.CC().AddAddress(address);
    smtp.setMailMessage(&message);
    EventLog events;
    // The attach call receives proceed. OneOfThreeRecipientsRefusedWithProceed expects DATA after
    // a refused recipient, while the case without proceed expects Send to fail after the refusal,
    // with QUIT as the server's next line.
    events.attach(smtp, c.proceed);

    QStringList outcomes;
    // Every action runs even when an earlier one threw, because Outcome turns each result into
    // text. That text is either "ok" or the exception class and message, as in the table.
    for (const QString &action : c.actions) {
        if (action == QLatin1String("Connect"))
            outcomes << Outcome([&] { smtp.Connect(); });
        else if (action == QLatin1String("Send"))
            outcomes << Outcome([&] { smtp.Send(); });
        else
            outcomes << Outcome([&] { smtp.Disconnect(); });
    }
    EXPECT_EQ(outcomes, c.outcomes);
    EXPECT_EQ(events.lines, c.events);
    // Close runs before finish so the server sees the connection end before it checks that its
    // script was played to the end.
    smtp.Close();
    EXPECT_TRUE(server.finish()) << server.diagnostics().toStdString() << "\nreceived:\n"
                                 << server.received().join(QLatin1Char('\n')).toStdString();
}

// Each entry lists, in order: name, script, actions, one outcome per action, events, and
// optionally To, CC, proceed and timeOut.
const DialogueCase DialogueCases[] = {
    {"MultiLineGreeting",
     QStringList{"S: 220-first", "S: 220-second", "S: 220 last", "C: HELO *", "S: 250 hi"} +
         Mail({"a@example.com"}) + Quit,
     {"Connect", "Send", "Disconnect"},
     {"ok", "ok", "ok"},
     QStringList{"OnOpen"} + Sent + Closed},
    {"GreetingRefused", {"S: 554 go away"}, {"Connect"}, {"EServerError: 554 go away"}, {"OnOpen"}},
    {"HeloRefusedThenBareHeloAccepted",
     QStringList{"S: 220 hi", "C: HELO *", "S: 501 bad host name", "C: HELO", "S: 250 ok"} + Quit,
     {"Connect", "Disconnect"},
     {"ok", "ok"},
     QStringList{"OnOpen"} + Closed},
    {"BothHelosRefused",
     {"S: 220 hi", "C: HELO *", "S: 501 bad host name", "C: HELO", "S: 502 not today"},
     {"Connect"},
     {"EServerError: 502 not today"},
     {"OnOpen"}},
    {"OneOfThreeRecipientsRefusedWithProceed",
     Greeting +
         QStringList{"C: MAIL FROM:<sender@example.com>", "S: 250 ok", "C: RCPT TO:<a@example.com>",
                     "S: 250 ok", "C: RCPT TO:<b@example.com>", "S: 550 no such user",
                     "C: RCPT TO:<c@example.com>", "S: 250 ok", "C: DATA", "S: 354 go", "DATA",
                     "S: 250 queued"} +
         Quit,
     {"Connect", "Send", "Disconnect"},
     {"ok", "ok", "ok"},
     QStringList{"OnOpen", "OnPrepare", "OnSending",
                 "OnAddressRejected: b@example.com | 550 no such user", "OnMailSent"} +
         Closed,
     {"a@example.com", "b@example.com", "c@example.com"},
     {},
     true},
    // RFC 5321 3.8: a 421 is the server closing the session, not a refused
    // recipient: nothing more goes out, and the client closes too.
    {"ServiceClosingAtARecipient",
     Greeting + QStringList{"C: MAIL FROM:<sender@example.com>", "S: 250 ok",
                            "C: RCPT TO:<a@example.com>", "S: 250 ok", "C: RCPT TO:<b@example.com>",
                            "S: 421 4.7.0 Try again later, closing connection", "CLOSE"},
     {"Connect", "Send"},
     {"ok", "EServerError: 421 4.7.0 Try again later, closing connection"},
     QStringList{"OnOpen", "OnPrepare", "OnSending"} + Closed,
     {"a@example.com", "b@example.com", "c@example.com"},
     {},
     true},
    {"OneOfThreeRecipientsRefusedWithoutProceed",
     // No third RCPT and no DATA: the next thing the server sees is QUIT.
     Greeting +
         QStringList{"C: MAIL FROM:<sender@example.com>", "S: 250 ok", "C: RCPT TO:<a@example.com>",
                     "S: 250 ok", "C: RCPT TO:<b@example.com>", "S: 550 no such user"} +
         Quit,
     {"Connect", "Send", "Disconnect"},
     {"ok", "EServerError: 550 no such user", "ok"},
     QStringList{"OnOpen", "OnPrepare", "OnSending",
                 "OnAddressRejected: b@example.com | 550 no such user"} +
         Closed,
     {"a@example.com", "b@example.com", "c@example.com"}},
    {"SenderRefusedThenNextMessageResetsFirst",
     Greeting +
         QStringList{"C: MAIL FROM:<sender@example.com>", "S: 553 sender rejected", "C: RSET",
                     "S: 250 reset"} +
         Mail({"a@example.com"}) + Quit,
     {"Connect", "Send", "Send", "Disconnect"},
     {"ok", "EServerError: 553 sender rejected", "ok", "ok"},
     QStringList{"OnOpen", "OnPrepare", "OnSending"} + Sent + Closed},
    {"DataAnsweredWith250IsARefusal",
     Greeting +
         QStringList{"C: MAIL FROM:<sender@example.com>", "S: 250 ok", "C: RCPT TO:<a@example.com>",
                     "S: 250 ok", "C: DATA", "S: 250 ok"} +
         Quit,
     {"Connect", "Send", "Disconnect"},
     {"ok", "EServerError: 250 ok", "ok"},
     QStringList{"OnOpen", "OnPrepare", "OnSending"} + Closed},
    {"EndOfDataRefused",
     Greeting +
         QStringList{"C: MAIL FROM:<sender@example.com>", "S: 250 ok", "C: RCPT TO:<a@example.com>",
                     "S: 250 ok", "C: DATA", "S: 354 go", "DATA", "S: 552 too big"} +
         Quit,
     {"Connect", "Send", "Disconnect"},
     {"ok", "EServerError: 552 too big", "ok"},
     QStringList{"OnOpen", "OnPrepare", "OnSending"} + Closed},
    {"QuitRefusedLeavesTheSocketOpen",
     Greeting + QStringList{"C: QUIT", "S: 500 what"},
     {"Connect", "Disconnect"},
     {"ok", "EServerError: 500 what"},
     {"OnOpen"}},
    // A reply cut off by the server's close: no reply, and the client
    // closes its end.
    {"ServerClosesInTheMiddleOfAReply",
     {"S: 220 hi", "C: HELO *", "RAW: 250 hal", "CLOSE"},
     {"Connect"},
     {"EServerError: "},
     QStringList{"OnOpen"} + Closed},
    {"ServerClosesInTheMiddleOfAMultiLineReply",
     {"S: 220 hi", "C: HELO *", "S: 250-first", "RAW: 250-sec", "CLOSE"},
     {"Connect"},
     {"EServerError: "},
     QStringList{"OnOpen"} + Closed},
    {"ServerNeverAnswers",
     {"HANG"},
     {"Connect"},
     {"ETimedOutError: Operation timed out"},
     QStringList{"OnOpen", "OnError: Operation timed out"} + Closed,
     {"a@example.com"},
     {},
     false,
     1},
    {"ServerStopsAnsweringInTheMiddleOfASend",
     Greeting + QStringList{"C: MAIL FROM:<sender@example.com>", "HANG"},
     {"Connect", "Send", "Send"},
     {"ok", "ETimedOutError: Operation timed out",
      "ESocketError: You have to connect to the server first"},
     QStringList{"OnOpen", "OnPrepare", "OnSending", "OnError: Operation timed out"} + Closed +
         QStringList{"OnPrepare", "OnSending", "OnError: You have to connect to the server first"},
     {"a@example.com"},
     {},
     false,
     1},
    {"ConnectionResetDuringAReply",
     Greeting + QStringList{"C: MAIL FROM:<sender@example.com>", "RESET"},
     {"Connect", "Send"},
     {"ok", "ESocketError: [10054] Connection reset by peer"},
     QStringList{"OnOpen", "OnPrepare", "OnSending", "OnError: [10054] Connection reset by peer"} +
         Closed},
    {"LongAddressIsSentWhole",
     Greeting + Mail({QString(243, QLatin1Char('x')) + "@example.com"}) + Quit,
     {"Connect", "Send", "Disconnect"},
     {"ok", "ok", "ok"},
     QStringList{"OnOpen"} + Sent + Closed,
     {QByteArray(243, 'x') + "@example.com"}},
    {"EmptyCopyAddressIsTriedToo",
     Greeting + Mail({"a@example.com", ""}) + Quit,
     {"Connect", "Send", "Disconnect"},
     {"ok", "ok", "ok"},
     QStringList{"OnOpen"} + Sent + Closed,
     {"a@example.com"},
     {""}},
    {"DisconnectWithoutSocketDoesNothingAndConnectTwiceConnectsOnce",
     Greeting + Quit,
     {"Disconnect", "Connect", "Connect", "Disconnect", "Disconnect"},
     {"ok", "ok", "ok", "ok", "ok"},
     QStringList{"OnOpen"} + Closed},
};

// The generated test names come from the case names, so each name must be unique and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Cases, SmtpDialogue, ::testing::ValuesIn(DialogueCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The server hangs after MAIL FROM, so the 300 ms timer can only run during Send's wait. The test
// expects Cancel to work from inside that wait.
TEST(SmtpClient, CancelDuringASendFiresTheEventsInOrder) {
    ScriptedServer server;
    ASSERT_TRUE(server.start(Greeting + QStringList{"C: MAIL FROM:<sender@example.com>", "HANG"}));
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(server.address());
    TmsMessage message;
    FillMessage(message, {"a@example.com"});
    smtp.setMailMessage(&message);
    EventLog events;
    events.attach(smtp);
    smtp.Connect();
    QTimer::singleShot(300, [&] { smtp.Cancel(); });
    EXPECT_EQ(Outcome([&] { smtp.Send(); }),
              QStringLiteral("ECanceledError: Operation has been canceled"));
    // OnCancel comes first, then closing and closed, and OnError comes last of all.
    EXPECT_EQ(events.lines,
              QStringList({"OnOpen", "OnPrepare", "OnSending", "OnCancel", "OnClosing", "OnClosed",
                           "OnError: Operation has been canceled"}));
    // After the cancel the connection is closed, so the next Send fails at once.
    EXPECT_EQ(Outcome([&] { smtp.Send(); }),
              QStringLiteral("ESocketError: You have to connect to the server first"));
    EXPECT_TRUE(server.finish()) << server.diagnostics().toStdString();
}

// Addresses with line breaks, a NUL byte or an unmatched angle bracket must each be refused,
// whether they appear as sender, recipient or BCC.
TEST(SmtpClient, HostileAddressesAreRefusedBeforeAnythingIsSent) {
    const QByteArray hostile[] = {
        "a@example.com\r\nRCPT TO:<victim@example.net>",
        "a@example.com\nDATA",
        "a@example.com\r",
        QByteArray("a@example.com\0x", 15),
        "a@example.com>",
        "<a@example.com",
    };
    // The server sees the greeting and QUIT, nothing in between.
    ScriptedServer server;
    ASSERT_TRUE(server.start(Greeting + Quit));
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(server.address());
    TmsMessage message;
    smtp.setMailMessage(&message);
    EventLog events;
    events.attach(smtp);
    smtp.Connect();
    // The snapshot lets the test check that no refused send left a temporary file behind.
    const QStringList before = TempFiles();
    for (const QByteArray &address : hostile) {
        for (int where = 0; where < 3; ++where) {
            // The message is refilled on every try, so it holds only one bad address at a time.
            FillMessage(message, {"ok@example.com"});
            if (where == 0)
                message.Sender().setAddress(address);
            else if (where == 1)
                message.Recipients().AddAddress(address);
            else
                message.BCC().AddAddress(address);
            EXPECT_TRUE(Outcome([&] {
                            smtp.Send();
                        }).startsWith(QStringLiteral("EMessageError: The address")))
                << address.toStdString() << " at " << where;
        }
    }
    EXPECT_EQ(TempFiles(), before);
    // OnOpen is the only event, with no OnPrepare, so each address was refused before any sending
    // began.
    EXPECT_EQ(events.lines, QStringList({"OnOpen"}));
    smtp.Disconnect();
    EXPECT_TRUE(server.finish()) << server.diagnostics().toStdString();
}

TEST(SmtpClient, SendWithoutAConnectionOrAValidMessage) {
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    // These checks pin the defaults of a new client: service "smtp", port 25 and a 60-second
    // timeout.
    EXPECT_EQ(smtp.Service(), QStringLiteral("smtp"));
    EXPECT_EQ(smtp.DefaultPort(), 25);
    EXPECT_EQ(smtp.TimeOut(), 60);
    EventLog events;
    events.attach(smtp);

    // Without a message, Send fails through the error event as well as by throwing.
    EXPECT_EQ(Outcome([&] { smtp.Send(); }),
              QStringLiteral("ESocketError: MailMessage property must be assigned"));
    EXPECT_EQ(events.lines, QStringList({"OnError: MailMessage property must be assigned"}));

    TmsMessage message;
    smtp.setMailMessage(&message);
    FillMessage(message, {"a@example.com"});
    message.Sender().setAddress("");
    events.lines.clear();
    // An empty sender throws EMessageError without firing any event.
    EXPECT_EQ(Outcome([&] { smtp.Send(); }),
              QStringLiteral("EMessageError: The address of sender is required"));
    EXPECT_TRUE(events.lines.isEmpty());

    // Not connected: the text is written to a temporary file, then the
    // first command fails, and the file is gone.
    FillMessage(message, {"a@example.com"});
    // The file may be unnamed; it shows as one more open descriptor.
    const auto openFiles = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
    const QStringList before = TempFiles();
    const auto filesBefore = openFiles();
    qsizetype filesDuring = 0;
    smtp.OnSending = [&](QObject *) {
        events.lines << QStringLiteral("OnSending");
        // The descriptor count is taken while the message text exists, inside OnSending.
        filesDuring = openFiles();
    };
    EXPECT_EQ(Outcome([&] { smtp.Send(); }),
              QStringLiteral("ESocketError: You have to connect to the server first"));
    EXPECT_EQ(events.lines, QStringList({"OnPrepare", "OnSending",
                                         "OnError: You have to connect to the server first"}));
    // The count is one higher while sending and back to before afterwards, so the text's file is
    // opened and then released.
    EXPECT_EQ(filesDuring, filesBefore + 1);
    EXPECT_EQ(openFiles(), filesBefore);
    EXPECT_EQ(TempFiles(), before);

    events.lines.clear();
    // An empty server makes Connect fail before any connection is attempted, and the error is
    // reported through OnError too.
    smtp.setServer(QString());
    EXPECT_EQ(Outcome([&] { smtp.Connect(); }),
              QStringLiteral("ESocketError: Server property is required"));
    EXPECT_EQ(events.lines, QStringList({"OnError: Server property is required"}));
}

} // namespace
