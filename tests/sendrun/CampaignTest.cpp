// A long campaign on a pretend clock: 10,000 records through a provider
// with Microsoft 365's published limits (30 messages a minute, 3
// connections, 10,000 recipients a day; "432 4.3.2" beyond the minute's),
// which also throttles now and then with "421 ... closing connection".
// The provider runs in this process on 127.0.0.1 and reads the same
// pretend clock, so five and a half hours of sending take seconds.
#include "sendrun/SendEngine.h"

#include "maillist/TextTable.h"
#include "net/Smtp.h"
#include "utils/TestEnv.h"

#include <QDir>
#include <QHostAddress>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The engine's clock: time moves only when the engine sleeps. sleep returns at once after moving
// `now` forward by exactly `ms` and adding `ms` to `slept`. It returns false when the stop
// callback reports a stop, and that check comes after the time has already moved.
class PretendClock : public SendClock {
public:
    // A fixed UTC start, so the provider's windows and the engine's limits are measured on the
    // same time line in every run.
    QDateTime now = QDateTime(QDate(2026, 3, 2), QTime(8, 0), Qt::UTC);
    qint64 slept = 0;
    QDateTime nowUtc() override { return now; }
    bool sleep(qint64 ms, const std::function<bool()> &stopped) override {
        slept += ms;
        now = now.addMSecs(ms);
        return !(stopped && stopped());
    }
};

// The provider: one SMTP dialogue per connection, its limits on `clock`.
class Provider : public QObject {
public:
    // Listens on a port the system picks. If listening fails, serverPort() is 0, and the test
    // checks for that before connecting.
    explicit Provider(PretendClock &clock) : m_clock(clock) {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so all of them are taken.
            while (QTcpSocket *s = m_server.nextPendingConnection())
                accept(s);
        });
    }
    quint16 port() const { return m_server.serverPort(); }

    // One entry per message ended with a lone dot; inLast scans it for both the minute's limit and
    // the day's.
    QList<QDateTime> accepted;  // pretend times of the messages taken
    QMap<QString, int> copies;  // recipient -> messages taken
    int refusedConnections = 0; // beyond 3 at once
    int minuteRefusals = 0;     // 432 for the minute's limit
    int throttles = 0;          // 421, closing
    int sessions = 0;

private:
    // Per-connection state: `buffer` keeps a partial line between reads, `inData` is set from DATA
    // until the ending dot, and `rcpt` gathers the addresses of the message in progress.
    struct Session {
        QByteArray buffer;
        bool inData = false;
        QStringList rcpt;
    };

    // A refused fourth connection is never added to `m_open`. An accepted one stays counted until
    // its socket object is destroyed through deleteLater after the disconnect, so a session that
    // has just closed still holds its place until then.
    void accept(QTcpSocket *s) {
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        if (m_open >= 3) {
            ++refusedConnections;
            s->write("421 4.7.0 Too many connections\r\n");
            s->disconnectFromHost();
            return;
        }
        ++m_open;
        ++sessions;
        connect(s, &QObject::destroyed, this, [this] { --m_open; });
        auto *session = new Session;
        // The session is deleted together with its socket.
        connect(s, &QObject::destroyed, this, [session] { delete session; });
        connect(s, &QTcpSocket::readyRead, this, [this, s, session] { read(*s, *session); });
        s->write("220 provider.test ESMTP\r\n");
    }

    // Counts messages taken strictly after `now` minus `seconds`: with a first message at 0 s, a
    // check at 60 s no longer counts it.
    int inLast(qint64 seconds) const {
        const QDateTime since = m_clock.now.addSecs(-seconds);
        return int(std::count_if(accepted.begin(), accepted.end(),
                                 [&](const QDateTime &t) { return t > since; }));
    }

    // Handles every complete line in the buffer and leaves a partial one for the next read;
    // trimming drops the CR before the LF. Inside DATA every line except the lone dot is
    // discarded. The dot records the message at the pretend time and counts one copy per
    // recipient.
    void read(QTcpSocket &s, Session &session) {
        session.buffer += s.readAll();
        for (qsizetype lf; (lf = session.buffer.indexOf('\n')) >= 0;) {
            const QByteArray line = session.buffer.left(lf).trimmed();
            session.buffer.remove(0, lf + 1);
            if (session.inData) {
                if (line != ".")
                    continue;
                session.inData = false;
                accepted.append(m_clock.now);
                for (const QString &to : std::as_const(session.rcpt))
                    ++copies[to];
                session.rcpt.clear();
                s.write("250 2.0.0 OK queued\r\n");
                continue;
            }
            // Only the first four characters decide the command, so "MAIL FROM:<...>" is MAIL.
            const QByteArray verb = line.left(4).toUpper();
            if (verb == "HELO" || verb == "EHLO" || verb == "RSET" || verb == "NOOP") {
                session.rcpt.clear();
                s.write("250 provider.test\r\n");
            } else if (verb == "MAIL") {
                // `m_mails` counts MAIL commands across all sessions, so every 997th one is
                // throttled before any limit is checked. Ten thousand deliveries need at least ten
                // thousand MAILs, and the counts 997 through 9970 give at least ten throttles,
                // which the test expects.
                if (++m_mails % 997 == 0) {
                    ++throttles;
                    s.write("421 4.7.0 Try again later, closing connection\r\n");
                    s.disconnectFromHost();
                    return;
                }
                // The day's 554 is checked before the minute's 432 and is not counted in any
                // field.
                if (inLast(86400) >= 10000) {
                    s.write("554 5.2.0 STOREDRV.Submission.Exception:"
                            "SubmissionQuotaExceededException\r\n");
                } else if (inLast(60) >= 30) {
                    ++minuteRefusals;
                    s.write("432 4.3.2 STOREDRV.ClientSubmit; sender thread limit exceeded\r\n");
                } else {
                    s.write("250 2.1.0 Sender OK\r\n");
                }
            } else if (verb == "RCPT") {
                // The address is the text between the first '<' and the first '>'.
                const qsizetype open = line.indexOf('<');
                session.rcpt.append(
                    QString::fromUtf8(line.mid(open + 1, line.indexOf('>') - open - 1)));
                s.write("250 2.1.5 Recipient OK\r\n");
            } else if (verb == "DATA") {
                session.inData = true;
                s.write("354 Start mail input\r\n");
            } else if (verb == "QUIT") {
                s.write("221 2.0.0 Bye\r\n");
                s.disconnectFromHost();
                return;
            } else {
                s.write("500 5.3.3 Unrecognized command\r\n");
            }
        }
    }

    PretendClock &m_clock;
    QTcpServer m_server;
    int m_open = 0;
    int m_mails = 0;
};

TEST(Campaign, TenThousandWithinTheProvidersLimits) {
    constexpr int Records = 10000;
    QTemporaryDir dir;
    // Addresses r1 to r10000 are all different, so the provider's per-recipient map must end with
    // exactly Records keys.
    QByteArray csv = "EMAILID,NAME\r\n";
    for (int i = 1; i <= Records; ++i)
        csv += "r" + QByteArray::number(i) + "@example.org,N" + QByteArray::number(i) + "\r\n";
    const QString listFile = dir.filePath(QStringLiteral("list.csv"));
    ASSERT_TRUE(TestEnv::writeFile(listFile, csv));
    TTextTable list;
    list.SetDivChar(',');
    list.SetSepChar('"');
    list.SetFileName(listFile);
    list.Open();
    ASSERT_EQ(list.RecordCount(), Records);

    // The provider keeps a reference to the clock, so the clock is declared first and outlives it.
    PretendClock clock;
    Provider provider(clock);
    ASSERT_NE(provider.port(), 0);
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setServer(QStringLiteral("127.0.0.1:%1").arg(provider.port()));
    smtp.setTimeOut(20);
    DataSetRecords records(list,
                           {QStringLiteral("Letter for <<NAME>>"), {QStringLiteral("Hi")}, {}});
    SendEngine engine(smtp, records, &clock);
    SendJob job;
    job.last = Records;
    job.journalPath = dir.filePath(QStringLiteral("list.journal"));
    // Thirty a minute, zero for the hour and ten thousand a day, in the order the RateLimiter test
    // uses; there a zero field sets no limit.
    job.limits = SendLimits{30, 0, 10000}; // the provider's preset
    job.waitForLimits = true;
    job.message.replyAddress = QStringLiteral("me@sender.example");

    const QDateTime started = clock.now;
    const SendSummary s = engine.run(job);
    EXPECT_EQ(s.end, SendSummary::End::Done) << s.message.toStdString();
    EXPECT_EQ(s.delivered, Records);
    EXPECT_EQ(s.failed, 0);
    EXPECT_EQ(s.unknown, 0);

    // Every record delivered once.
    EXPECT_EQ(provider.copies.size(), Records);
    int wrong = 0;
    for (auto it = provider.copies.cbegin(); it != provider.copies.cend(); ++it)
        wrong += it.value() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(Journal::read(job.journalPath).countIn(RecordState::Sent), Records);

    // Never more than 30 in any minute: the engine's spacing keeps under
    // the provider's limit, so it never had to say 432.
    QList<QDateTime> times = provider.accepted;
    std::sort(times.begin(), times.end());
    int most = 0;
    // A sliding window over the sorted times: j moves past every time that is 60 s or more before
    // times[i]. With the engine's 2000 ms spacing, messages at 0 through 58000 ms make 30 in one
    // window, and the one at 60000 ms drops the first.
    for (qsizetype i = 0, j = 0; i < times.size(); ++i) {
        while (times[j].msecsTo(times[i]) >= 60000)
            ++j;
        most = std::max(most, int(i - j + 1));
    }
    EXPECT_EQ(most, 30);
    EXPECT_EQ(provider.minuteRefusals, 0);
    EXPECT_EQ(provider.refusedConnections, 0);
    // The throttles were waited out on new sessions.
    EXPECT_GE(provider.throttles, 10);
    // Each throttle closes its session and costs exactly one new one. No refused connections means
    // the engine never held more than 3 at once.
    EXPECT_EQ(provider.sessions, 1 + provider.throttles);
    // Five and a half hours of the provider's minute, give or take the
    // throttles' waits.
    const qint64 hours = started.secsTo(clock.now) / 3600;
    EXPECT_GE(hours, 5);
    EXPECT_LT(hours, 6);
}

} // namespace
