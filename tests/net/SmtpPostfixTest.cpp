// The extended dialogue against a real Postfix smtpd: a private instance
// (tests/net/private_postfix.py) with its own configuration, queue and
// Maildir under a temporary folder, STARTTLS with the test's certificate,
// logins checked by a private Dovecot auth service, mail accepted only from
// a logged-in client.
#include "NetTestSupport.h"

#include "mail/message/Message.h"
#include "net/NetExceptions.h"
#include "net/Smtp.h"

#include "utils/TestEnv.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace NetTest;

namespace {

// The helper process: reads its "READY PORT" line, answers "wait" and
// stops everything when its stdin closes.
class PrivatePostfix {
public:
    // The destructor calls stop(), so the helper, Postfix and Dovecot are shut down even when an
    // ASSERT returns early from the test.
    ~PrivatePostfix() { stop(); }

    // Empty on success, otherwise what went wrong.
    QString start(const QStringList &args) {
        // The helper script's path comes from the test source folder, and the caller's arguments
        // follow it.
        m_process.start(
            TestEnv::pythonPath(),
            QStringList{TestEnv::testSourceDir() + QStringLiteral("/net/private_postfix.py")} +
                args);
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("the helper did not start: ") + m_process.errorString();
        // The first line must begin with "READY ". Any other line, including partial output read
        // after the 150-second wait, becomes the error text together with stderr.
        const QByteArray line = readLine(150000);
        if (line.startsWith("READY ")) {
            // mid(6) skips the six characters of "READY ", so "READY 2525" gives port 2525. A
            // non-numeric tail gives 0, because toUInt returns 0 when it fails.
            m_port = quint16(line.mid(6).toUInt());
            return {};
        }
        return QStringLiteral("the private Postfix did not start: ") + QString::fromUtf8(line) +
               QString::fromUtf8(m_process.readAllStandardError());
    }

    quint16 port() const { return m_port; }

    // Waits up to `seconds` for `count` messages and an empty queue.
    QJsonObject waitFor(int count, int seconds) {
        // The command is one line, for example "wait 1000 60\n" for a thousand messages within
        // sixty seconds.
        m_process.write("wait " + QByteArray::number(count) + ' ' + QByteArray::number(seconds) +
                        '\n');
        // The read waits for the helper's own limit plus 30 seconds, for example 60 s gives 90000
        // ms, so an answer sent after the helper's full wait still arrives.
        const QByteArray line = readLine((seconds + 30) * 1000);
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        // A missing or malformed reply becomes an object holding only "error". The callers'
        // lookups then find no keys, and toInt(-1) yields -1 instead of a passing 0.
        if (!doc.isObject()) {
            const QString error = QStringLiteral("no answer from the helper: ") +
                                  QString::fromUtf8(line) +
                                  QString::fromUtf8(m_process.readAllStandardError());
            return {{QStringLiteral("error"), error}};
        }
        return doc.object();
    }

    // Closing stdin makes the helper stop Postfix and Dovecot and remove its
    // folder; Postfix's own stop takes a few seconds.
    void stop() {
        // stop() returns at once if the helper never started or has already exited, so the
        // destructor does nothing after an earlier stop.
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Shutdown escalates in three steps: close stdin and wait 60 s, then terminate and wait 30
        // s, then kill and wait 5 s.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(30000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
    }

private:
    QByteArray readLine(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        // The loop polls in 500 ms slices, so a helper that exits ends the wait early instead of
        // using up the whole timeout.
        while (!m_process.canReadLine() && clock.elapsed() < timeoutMs) {
            // The loop gives up once a slice brings no data and the process is no longer running.
            if (!m_process.waitForReadyRead(500) && m_process.state() != QProcess::Running)
                break;
        }
        // Without a complete line, the function returns whatever partial output is buffered,
        // untrimmed, so the caller can still report it.
        return m_process.canReadLine() ? m_process.readLine().trimmed()
                                       : m_process.readAllStandardOutput();
    }

    QProcess m_process;
    quint16 m_port = 0;
};

bool Executable(const char *path) {
    return QFileInfo(QString::fromLatin1(path)).isExecutable();
}

// 1,000 messages over one session with STARTTLS, AUTH and PIPELINING:
// each arrives in the Maildir exactly once.
TEST(SmtpPostfix, ThousandMessagesOverOneTlsSessionWithLogin) {
    // The test is skipped, not failed, when any of the three programs is missing.
    for (const char *binary :
         {"/usr/sbin/postfix", "/usr/lib/postfix/sbin/smtpd", "/usr/sbin/dovecot"})
        if (!Executable(binary))
            GTEST_SKIP() << binary << " is not installed (Debian packages postfix, dovecot-core)";

    QTemporaryDir certs;
    ASSERT_TRUE(certs.isValid());
    // The script writes the CA and server certificates into the temporary folder. server.pem and
    // server.key go to Postfix, and ca.pem lets the client verify the server.
    const auto made = TestEnv::run(
        TestEnv::pythonPath(),
        {TestEnv::testSourceDir() + QStringLiteral("/net/make_test_certs.py"), certs.path()}, {},
        30000);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    PrivatePostfix postfix;
    const QString failure =
        postfix.start({QStringLiteral("--cert"), certs.filePath(QStringLiteral("server.pem")),
                       QStringLiteral("--key"), certs.filePath(QStringLiteral("server.key")),
                       QStringLiteral("--user"), QStringLiteral("merge"),
                       QStringLiteral("--password"), QStringLiteral("s3cret word")});
    ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

    LookupGuard lookups;
    TmsMessage message;
    TmsSMTP smtp;
    smtp.setWinsockLoaded(true);
    smtp.setMailMessage(&message);
    smtp.setTimeOut(30);
    smtp.setEsmtp(true);
    smtp.setServer(QStringLiteral("127.0.0.1:%1").arg(postfix.port()));
    smtp.setSecurity(TmsSecurity::StartTls);
    smtp.setCaFile(certs.filePath(QStringLiteral("ca.pem")));
    smtp.setUserName("merge");
    smtp.setPassword("s3cret word");
    QStringList extensions;
    // OnExtensions fires each time the server lists its extensions. The test expects two calls,
    // one before STARTTLS and one after it.
    smtp.OnExtensions = [&](QObject *) {
        QStringList offered;
        for (const char *keyword : {"STARTTLS", "AUTH", "PIPELINING"})
            if (smtp.HasExtension(keyword))
                offered << QString::fromLatin1(keyword);
        // Each call adds one entry, with the keywords in fixed order and joined by spaces.
        extensions << offered.join(' ');
    };
    QStringList errors;
    smtp.OnError = [&](QObject *, QString &text) { errors << text; };
    int sent = 0;
    smtp.OnMailSent = [&](QObject *) { ++sent; };

    constexpr int count = 1000;
    try {
        smtp.Connect();
        // Each message has its own recipient and subject, so the helper's "distinct" count can
        // reach count. The body holds a line starting with a dot and a line of only ".", which
        // must arrive intact and must not end DATA early.
        for (int i = 0; i < count; ++i) {
            const QByteArray number = QByteArray::number(i);
            FillMessage(message, {"rcpt" + number + "@example.com"},
                        {"Message " + number, ".a line with a leading dot", "."});
            message.setSubject("Merge " + number);
            smtp.Send();
        }
        smtp.Disconnect();
    } catch (const Exception &e) {
        FAIL() << "after " << sent << " messages: " << e.message().toStdString() << "\n"
               << errors.join('\n').toStdString();
    }
    // Before TLS: STARTTLS (Postfix hides AUTH until then); after: AUTH and
    // PIPELINING.
    EXPECT_EQ(extensions, QStringList({QStringLiteral("STARTTLS PIPELINING"),
                                       QStringLiteral("AUTH PIPELINING")}));
    EXPECT_EQ(sent, count);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();

    const QJsonObject report = postfix.waitFor(count, 60);
    const std::string diagnostics = QJsonDocument(report).toJson().toStdString();
    EXPECT_EQ(report.value(QStringLiteral("count")).toInt(), count) << diagnostics;
    EXPECT_EQ(report.value(QStringLiteral("distinct")).toInt(), count) << diagnostics;
    // toInt(-1) makes a missing key fail the test instead of reading as 0.
    EXPECT_EQ(report.value(QStringLiteral("queued")).toInt(-1), 0) << diagnostics;
    // One session and one TLS handshake in total mean all 1,000 messages shared one connection.
    EXPECT_EQ(report.value(QStringLiteral("sessions")).toInt(), 1) << diagnostics;
    EXPECT_EQ(report.value(QStringLiteral("tls")).toInt(), 1) << diagnostics;
    EXPECT_EQ(report.value(QStringLiteral("authenticated")).toInt(), count) << diagnostics;
    EXPECT_EQ(report.value(QStringLiteral("improper_pipelining")).toInt(-1), 0) << diagnostics;
}

} // namespace
