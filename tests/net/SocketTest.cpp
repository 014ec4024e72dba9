// The socket component against an in-process loopback peer: server names
// and ports, reply lines, the end or reset of a connection, time-outs,
// Cancel in the middle of a wait, and streams with their progress.
#include "NetTestSupport.h"

#include "net/NetExceptions.h"
#include "net/Socket.h"

#include "utils/TestEnv.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace NetTest;

namespace {

class SocketTest : public ::testing::Test {
protected:
    // Every test gets a component ready to use. The destructor closes it, so a test that stops
    // early leaves no connection open.
    SocketTest() { socket.setWinsockLoaded(true); }
    ~SocketTest() override { socket.Close(); }

    // Connects the component to the peer and takes the connection there.
    void ConnectToPeer() {
        // The component connects first and the peer accepts afterwards. The ASSERT in this helper
        // ends only the helper, not the test that called it.
        socket.setServer(peer.address());
        socket.Open();
        socket.ConnectSocket();
        ASSERT_TRUE(peer.accept());
    }

    // Only exceptions of type E are caught; others propagate. When nothing is thrown, the fixed
    // text returned matches no expected message.
    template <typename E> QString FailureOf(const std::function<void()> &call) {
        try {
            call();
        } catch (const E &e) {
            return e.message();
        }
        return QStringLiteral("(no such exception)");
    }

    LoopbackPeer peer;
    TagSocket socket;
    EventLog events;
};

TEST_F(SocketTest, ServerNamesChooseAddressAndPort) {
    const quint16 p = peer.port();
    const struct {
        QString server;
        QString service;
        quint16 defaultPort;
        QString remoteText; // set only when the host was looked up by name
    } cases[] = {
        {QStringLiteral("localhost:%1").arg(p), QStringLiteral("smtp"), 26,
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("127.0.0.1:%1").arg(p), QStringLiteral("smtp"), 26, QString()},
        // The port part wins, taken modulo 65536.
        {QStringLiteral("127.0.0.1:%1").arg(p + 65536), QStringLiteral("smtp"), 26, QString()},
        // No valid port part: the configured DefaultPort comes next, before
        // the services database (which lists "smtp" as 25 everywhere).
        {QStringLiteral("localhost:abc"), QStringLiteral("decoy"), p, QStringLiteral("127.0.0.1")},
        {QStringLiteral("localhost"), QStringLiteral("decoy"), p, QStringLiteral("127.0.0.1")},
        // Neither gives a port: the services database answers ("smtp" is
        // the peer's port here).
        {QStringLiteral("localhost"), QStringLiteral("smtp"), 0, QStringLiteral("127.0.0.1")},
        {QStringLiteral("localhost:abc"), QStringLiteral("smtp"), 0, QStringLiteral("127.0.0.1")},
    };
    // Service names resolve through these pairs in this test. A port of 1 for "decoy" means that
    // any case reaching the services database with "decoy" would miss the peer.
    LookupGuard lookups({{"smtp", p}, {"decoy", 1}});
    // Cases 1 to 3 set DefaultPort 26 and still reach p, so the port part wins. With p+65536 the
    // value modulo 65536 is p again. In cases 4 and 5 the default port is used before "decoy"'s
    // port 1.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server.toStdString() + " / " + c.service.toStdString());
        TagSocket s;
        s.setWinsockLoaded(true);
        s.setServer(c.server);
        s.setService(c.service);
        s.setDefaultPort(c.defaultPort);
        s.Open();
        EXPECT_TRUE(s.Connected()); // a socket exists, nothing connected yet
        s.ConnectSocket();
        EXPECT_EQ(s.Port(), p);
        EXPECT_EQ(s.RemoteAddressText(), c.remoteText);
        EXPECT_EQ(s.RemoteAddress(), qToBigEndian(quint32(0x7f000001)));
        EXPECT_FALSE(s.LocalHostName().isEmpty());
        // The peer accepts and closes each connection, so the next case's accept takes the next
        // one.
        ASSERT_TRUE(peer.accept());
        peer.close();
        s.Close();
        EXPECT_FALSE(s.Connected());
    }
}

TEST_F(SocketTest, ServerNamesThatCannotBeUsed) {
    const struct {
        QString server;
        QString service;
        QString message;
    } cases[] = {
        {QStringLiteral("nowhere.invalid:25"), QStringLiteral("smtp"),
         QStringLiteral("[11001] Host not found")},
        {QStringLiteral(":25"), QStringLiteral("smtp"), QStringLiteral("[11001] Host not found")},
        {QStringLiteral("127.0.0.1"), QString(), QStringLiteral("Service name is required")},
        {QString(), QStringLiteral("smtp"), QStringLiteral("Server property is required")},
    };
    // No service pairs are given, so lookups fall to whatever LookupGuard does with none.
    LookupGuard lookups;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.server.toStdString());
        EventLog log;
        TagSocket s;
        s.setWinsockLoaded(true);
        log.attach(s);
        s.setServer(c.server);
        s.setService(c.service);
        // Open itself raises; the log shows that OnOpen fires before OnError.
        EXPECT_EQ(FailureOf<ESocketError>([&] { s.Open(); }), c.message);
        EXPECT_EQ(log.lines, QStringList({QStringLiteral("OnOpen"), "OnError: " + c.message}));
        EXPECT_FALSE(s.Connected());
    }
}

TEST_F(SocketTest, RefusedConnectionIsReportedAtOnceWithItsOwnError) {
    quint16 closedPort;
    {
        LoopbackPeer gone;
        closedPort = gone.port();
    }
    events.attach(socket);
    socket.setTimeOut(20);
    socket.setServer(QStringLiteral("127.0.0.1:%1").arg(closedPort));
    // The handler rewrites the text. The exception below carries the rewritten text, while the log
    // keeps the original.
    socket.OnError = [this](QObject *, QString &msg) {
        events.lines.append(QStringLiteral("OnError: ") + msg);
        msg = QStringLiteral("changed: ") + msg; // the handler's text is raised
    };
    QElapsedTimer clock;
    clock.start();
    socket.Open();
    // The error names where the refusal came from.
    const QString refused =
        QStringLiteral("[10061] Connection refused by 127.0.0.1:%1").arg(closedPort);
    EXPECT_EQ(FailureOf<ESocketError>([&] { socket.ConnectSocket(); }),
              QStringLiteral("changed: ") + refused);
    // With a 20 s time-out, finishing within 5 s shows that the refusal is reported at once rather
    // than waited out.
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(events.lines,
              QStringList({QStringLiteral("OnOpen"), QStringLiteral("OnError: ") + refused,
                           QStringLiteral("OnClosing"), QStringLiteral("OnClosed")}));
    // Nothing half-open is left behind: the next Open starts afresh.
    EXPECT_FALSE(socket.Connected());
}

TEST_F(SocketTest, ReplyLinesSingleAndMultiLineWithAnyLineEnd) {
    ConnectToPeer();
    // A reply ends at the first line whose code is followed by a space or by nothing. LF alone, or
    // several CRs before LF, also end a line. "hello" has no code, so it gives -1 but is still
    // kept as LastReply.
    peer.write("250-one\r\n250-two\r\n250 three\r\n220 ready\r\nhello\r\n"
               "221 lf only\n222 several crs\r\r\r\n250-a\r\n250\r\n");
    EXPECT_EQ(socket.ReceiveReply(), 250);
    EXPECT_EQ(socket.LastReply(), "250 three");
    EXPECT_EQ(socket.ReceiveReply(), 220); // one line, nothing of the next taken
    EXPECT_EQ(socket.LastReply(), "220 ready");
    EXPECT_EQ(socket.ReceiveReply(), -1);
    EXPECT_EQ(socket.LastReply(), "hello");
    QByteArray line;
    EXPECT_EQ(socket.ReceiveLine(line), 221);
    EXPECT_EQ(line, "221 lf only");
    EXPECT_EQ(socket.ReceiveLine(line), 222);
    EXPECT_EQ(line, "222 several crs");
    EXPECT_EQ(socket.ReceiveReply(), 250); // a closing line without text
    EXPECT_EQ(socket.LastReply(), "250");
}

TEST_F(SocketTest, LinesArrivingInPiecesAndLongLinesComeWhole) {
    ConnectToPeer();
    peer.write("250-first\r\n25");
    // These timers can only fire while ReceiveReply is blocked if it processes the thread's event
    // loop while waiting. The last piece splits the CR from its LF.
    QTimer::singleShot(100, [this] { peer.write("0-sec"); });
    QTimer::singleShot(200, [this] { peer.write("ond\r\n250 last\r"); });
    QTimer::singleShot(300, [this] { peer.write("\n"); });
    EXPECT_EQ(socket.ReceiveReply(), 250);
    EXPECT_EQ(socket.LastReply(), "250 last");

    // A 1504-byte line must come back whole, and the next line must still be read correctly after
    // it.
    const QByteArray longLine = "250 " + QByteArray(1500, 'x');
    peer.write(longLine + "\r\n221 next\r\n");
    QByteArray line;
    EXPECT_EQ(socket.ReceiveLine(line), 250);
    EXPECT_EQ(line, longLine);
    EXPECT_EQ(socket.ReceiveLine(line), 221);
}

TEST_F(SocketTest, ConnectionClosedByTheServer) {
    events.attach(socket);
    ConnectToPeer();
    // In the middle of a line: no line, no exception.
    peer.write("250 cut sho");
    QTimer::singleShot(100, [this] { peer.close(); });
    QByteArray line = "stale";
    // When the connection ends mid-line, the partial text is dropped and the old value is cleared
    // to empty, not left as "stale".
    EXPECT_EQ(socket.ReceiveLine(line), -1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(socket.ReceiveLine(line), -1); // and again at once, no hang
    EXPECT_TRUE(events.lines.filter(QStringLiteral("OnError")).isEmpty());
}

TEST_F(SocketTest, MultiLineReplyCutOffByTheServerIsNoReply) {
    ConnectToPeer();
    peer.write("250-first\r\n250-second\r\n");
    peer.close();
    // Continuation lines without a closing line count as no reply at all.
    EXPECT_EQ(socket.ReceiveReply(), -1);
}

TEST_F(SocketTest, ResetByThePeerRaisesAndCloses) {
    events.attach(socket);
    ConnectToPeer();
    QTimer::singleShot(100, [this] { peer.reset(); });
    // A reset raises ESocketError, unlike the orderly close above, and the events show the
    // component closing itself.
    EXPECT_EQ(FailureOf<ESocketError>([&] { socket.ReceiveReply(); }),
              QStringLiteral("[10054] Connection reset by peer"));
    EXPECT_EQ(events.lines,
              QStringList({QStringLiteral("OnOpen"),
                           QStringLiteral("OnError: [10054] Connection reset by peer"),
                           QStringLiteral("OnClosing"), QStringLiteral("OnClosed")}));
    EXPECT_FALSE(socket.Connected());
}

TEST_F(SocketTest, TimeOutClosesAndKeepsItsOwnText) {
    events.attach(socket);
    socket.OnError = [this](QObject *, QString &msg) {
        events.lines.append(QStringLiteral("OnError: ") + msg);
        // Here the rewritten text is not raised with the time-out: ETimedOutError keeps its own
        // text. An ESocketError raised later does carry the handler's "changed".
        msg = QStringLiteral("changed");
    };
    socket.setTimeOut(1);
    ConnectToPeer();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(FailureOf<ETimedOutError>([&] { socket.ReceiveReply(); }),
              QStringLiteral("Operation timed out"));
    // With a 1 s time-out the wait ends between 0.9 and 4 s.
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_EQ(events.lines,
              QStringList({QStringLiteral("OnOpen"), QStringLiteral("OnError: Operation timed out"),
                           QStringLiteral("OnClosing"), QStringLiteral("OnClosed")}));
    // After the time-out the socket is closed, so sending fails with the "connect first" error.
    EXPECT_EQ(FailureOf<ESocketError>([&] { socket.SendLine("QUIT"); }), QStringLiteral("changed"));
    EXPECT_EQ(events.lines.last(),
              QStringLiteral("OnError: You have to connect to the server first"));
}

TEST_F(SocketTest, ZeroTimeOutEndsTheWaitAtTheFirstTick) {
    socket.setTimeOut(0);
    ConnectToPeer();
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(socket.ReceiveReply(), ETimedOutError);
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(SocketTest, CancelFromAHandlerDuringAWait) {
    events.attach(socket);
    ConnectToPeer();
    // The timer calls Cancel from within the wait. OnError comes last here, after OnClosed, while
    // for a refusal it comes before OnClosing.
    QTimer::singleShot(200, [this] { socket.Cancel(); });
    EXPECT_EQ(FailureOf<ECanceledError>([&] { socket.ReceiveReply(); }),
              QStringLiteral("Operation has been canceled"));
    EXPECT_EQ(events.lines, QStringList({QStringLiteral("OnOpen"), QStringLiteral("OnCancel"),
                                         QStringLiteral("OnClosing"), QStringLiteral("OnClosed"),
                                         QStringLiteral("OnError: Operation has been canceled")}));
    EXPECT_TRUE(socket.Canceled());
    // Cancel also closed the socket, so the next receive fails with the "connect first" error.
    EXPECT_EQ(FailureOf<ESocketError>([&] { socket.ReceiveReply(); }),
              QStringLiteral("You have to connect to the server first"));
    // Open clears nothing by itself; ResetState does.
    socket.ResetState();
    EXPECT_FALSE(socket.Canceled());
}

TEST_F(SocketTest, StreamGoesOutUnchangedInBlocksWithProgress) {
    const struct {
        int size;
        QStringList progress;
    } cases[] = {
        {5000,
         {"OnProgress: 41 2047", "OnProgress: 82 4094", "OnProgress: 100 5000", "OnProgress: 0 0"}},
        {4094,
         {"OnProgress: 50 2047", "OnProgress: 100 4094", "OnProgress: 100 4094",
          "OnProgress: 0 0"}},
        {0, {"OnProgress: 100 0", "OnProgress: 0 0"}},
    };
    ConnectToPeer();
    for (const auto &c : cases) {
        QByteArray data;
        for (int i = 0; i < c.size; ++i)
            data += char("\r\n.\0x"[i % 5]);
        QBuffer stream(&data);
        stream.open(QIODevice::ReadOnly);
        stream.seek(c.size / 2); // sent from the start whatever the position
        // The lines are cleared before each attach, so each case is compared only with its own
        // progress lines.
        events.lines.clear();
        events.attach(socket, true);
        socket.SendStream(stream);
        EXPECT_EQ(events.lines, c.progress) << c.size;
        QByteArray received;
        QElapsedTimer clock;
        clock.start();
        // The peer side is drained until every byte arrives or 5 s pass.
        while (received.size() < data.size() && clock.elapsed() < 5000)
            received += peer.readAvailable();
        EXPECT_EQ(received, data) << c.size;
    }
}

TEST_F(SocketTest, LargeStreamWaitsForTheServerToReadWithoutLosingBytes) {
    ConnectToPeer();
    QByteArray data(6 * 1024 * 1024, '\0');
    // The pattern shifts with every 4096-byte block, so a lost, repeated or reordered block does
    // not compare equal.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 7 + i / 4096) & 0xff);
    QByteArray received;
    // The peer reads slowly, so the client's send buffer fills and it has
    // to wait for room.
    QTimer reader;
    // This timer drains the peer every 2 ms while SendStream runs. It only fires if SendStream
    // processes events while it waits for room.
    QObject::connect(&reader, &QTimer::timeout, [&] { received += peer.readAvailable(); });
    reader.start(2);
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    socket.SendStream(stream);
    QElapsedTimer clock;
    clock.start();
    // Whatever is still in flight after SendStream returns is read here.
    while (received.size() < data.size() && clock.elapsed() < 10000)
        received += peer.readAvailable();
    EXPECT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data);
}

TEST_F(SocketTest, CancelWhileWaitingForRoomToSend) {
    events.attach(socket);
    ConnectToPeer();
    // The peer reads nothing: the stream fills every buffer on the way and
    // the component waits for room until the handler cancels.
    QByteArray data(64 * 1024 * 1024, 'x');
    QBuffer stream(&data);
    stream.open(QIODevice::ReadOnly);
    QTimer::singleShot(300, [this] { socket.Cancel(); });
    EXPECT_EQ(FailureOf<ECanceledError>([&] { socket.SendStream(stream); }),
              QStringLiteral("Operation has been canceled"));
    // Stopping before the end of the 64 MiB stream shows that the cancel cut the send short.
    EXPECT_LT(stream.pos(), data.size());
    // The first line is OnOpen from ConnectToPeer and is skipped.
    EXPECT_EQ(events.lines.mid(1),
              QStringList({QStringLiteral("OnCancel"), QStringLiteral("OnClosing"),
                           QStringLiteral("OnClosed"),
                           QStringLiteral("OnError: Operation has been canceled")}));
}

TEST_F(SocketTest, TranscriptIsWrittenWhenTheComponentGoes) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("trace.txt"));
    {
        TagSocket s;
        s.setWinsockLoaded(true);
        s.setTraceFileName(path);
        s.setServer(peer.address());
        s.Open();
        s.ConnectSocket();
        ASSERT_TRUE(peer.accept());
        peer.write("220 hello\r\n");
        s.ReceiveReply();
        s.SendLine("HELO me");
        QByteArray body("secret body");
        QBuffer stream(&body);
        stream.open(QIODevice::ReadOnly);
        s.SendStream(stream);
        s.Close();
    }
    // The file is checked after the component's scope has ended. It holds the reply received and
    // the line sent, each with CRLF, while the streamed body is replaced by a fixed notice line.
    EXPECT_EQ(TestEnv::readFile(path),
              QByteArray("220 hello\r\nHELO me\r\nSuppressing the message body\r\n"));
}

} // namespace
