/*
 * Starts local SMTP servers for the transport tests and drives them. There are three kinds of
 * child process: a Python script that plays a fixed dialogue, Postfix's smtp-sink, and an aiosmtpd
 * store. LoopbackPeer is an in-process raw socket instead. A child's port comes either from a
 * "PORT <n>" line on its standard output or from polling until the port listens. Every child is
 * stopped through StopProcess, which escalates from closing stdin to terminate and then kill.
 * LookupGuard swaps the TagWinsock singleton's lookup hooks for its lifetime, EventLog turns
 * component callbacks into text lines, and Outcome folds a call's exception into a comparable
 * string.
 */
#include "NetTestSupport.h"

#include "mail/MailExceptions.h"
#include "mail/message/Message.h"
#include "net/NetExceptions.h"
#include "net/Smtp.h"
#include "utils/Loopback.h"
#include "utils/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace NetTest {

namespace {

// Reads the "PORT <n>" line a helper server prints once it listens.
quint16 ReadPortLine(QProcess &process, QByteArray &rest) {
    // The whole search has a 30-second budget. A return of 0 means no port was read, and every
    // caller treats that as a failed start.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
        // Only complete lines are consumed, and lines that are not PORT lines are skipped. Output
        // after the port line stays in rest, so the caller can keep it.
        const qsizetype lf = rest.indexOf('\n');
        if (lf >= 0) {
            const QByteArray line = rest.left(lf).trimmed();
            rest.remove(0, lf + 1);
            // For example, "PORT 40123" gives mid(5) == "40123" and port 40123. Text that does not
            // parse makes toUInt return 0, which reads as failure.
            if (line.startsWith("PORT "))
                return quint16(line.mid(5).toUInt());
            continue;
        }
        // This gives up early only when no output came within a second and the process has also
        // stopped. A live but silent process keeps the loop waiting until the 30-second limit.
        if (!process.waitForReadyRead(1000) && process.state() != QProcess::Running)
            return 0;
        rest += process.readAllStandardOutput();
    }
    return 0;
}

using Loopback::FreePort;
using Loopback::Listening;

// Closing stdin first lets a server that ends on end-of-input exit by itself. Each later step
// waits up to 3 seconds, so a process that resists everything takes about 9 seconds to stop.
void StopProcess(QProcess &process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.closeWriteChannel();
    if (!process.waitForFinished(3000)) {
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }
}

} // namespace

// --- LoopbackPeer --------------------------------------------------------------

LoopbackPeer::LoopbackPeer() {
    // SOCK_CLOEXEC keeps the listening descriptor out of the helper processes the tests start.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // Binding port 0 lets the kernel pick a free port, which getsockname then reads back. If any
    // of the three calls fails, m_port stays 0.
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::listen(m_listener, 8) == 0 &&
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&a), &length) == 0)
        m_port = ntohs(a.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    // The accepted connection is closed before the listener, and each descriptor is closed only if
    // it was opened.
    close();
    if (m_listener >= 0)
        ::close(m_listener);
}

bool LoopbackPeer::accept() {
    // The client's connect already completed against the backlog of 8, so a test may connect first
    // and call this afterwards without deadlock.
    m_peer = ::accept(m_listener, nullptr, nullptr);
    return m_peer >= 0;
}

void LoopbackPeer::write(const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
        const ssize_t n =
            ::send(m_peer, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
        // On an error or a zero-byte send, the remaining bytes are dropped without notice.
        if (n <= 0)
            return;
        done += n;
    }
}

QByteArray LoopbackPeer::readAvailable() {
    QByteArray all;
    char buffer[4096];
    for (;;) {
        // With MSG_DONTWAIT the call returns at once when nothing is queued. The result therefore
        // holds only bytes already received, and it is empty both when none arrived and when the
        // peer closed.
        const ssize_t n = ::recv(m_peer, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0)
            break;
        all.append(buffer, n);
    }
    return all;
}

void LoopbackPeer::close() {
    if (m_peer >= 0) {
        ::close(m_peer);
        m_peer = -1;
    }
}

void LoopbackPeer::reset() {
    if (m_peer >= 0) {
        // SO_LINGER on with a zero timeout makes close discard unsent data and send a TCP reset
        // instead of an orderly FIN.
        linger l{1, 0};
        ::setsockopt(m_peer, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close();
    }
}

// --- ScriptedServer ------------------------------------------------------------

bool ScriptedServer::start(const QStringList &script) {
    const QString path = m_dir.filePath(QStringLiteral("script.txt"));
    // The script is written one step per line, with a final newline, and its path is handed to the
    // server.
    if (!TestEnv::writeFile(path, script.join(QLatin1Char('\n')).toUtf8() + '\n'))
        return false;
    m_process.start(
        TestEnv::pythonPath(),
        {TestEnv::testSourceDir() + QStringLiteral("/net/scripted_smtp_server.py"), path});
    if (!m_process.waitForStarted(10000))
        return false;
    // Output that followed the PORT line stays in m_out, because received() later parses it for
    // the "C: " lines.
    m_port = ReadPortLine(m_process, m_out);
    return m_port != 0;
}

bool ScriptedServer::finish(int timeoutMs) {
    const bool ended = m_process.waitForFinished(timeoutMs);
    m_out += m_process.readAllStandardOutput();
    m_err += m_process.readAllStandardError();
    // A server still running after the timeout is killed and counts as a failure, with a note
    // appended to the diagnostics.
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished(3000);
        m_err += "\n(server still running after the test)";
        return false;
    }
    // Success needs both a normal exit and exit code 0. A crash or a nonzero code is a failure.
    return m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
}

QStringList ScriptedServer::received() const {
    QStringList lines;
    // For example, "C: EHLO host" becomes "EHLO host". Lines with any other prefix are ignored.
    for (const QByteArray &line : m_out.split('\n'))
        if (line.startsWith("C: "))
            lines.append(QString::fromLatin1(line.mid(3)));
    return lines;
}

// --- SmtpSink ------------------------------------------------------------------

SmtpSink::~SmtpSink() {
    stop();
}

bool SmtpSink::start(bool dump, const QStringList &options) {
    // The directory is opened to every user because smtp-sink may run as nobody (see below) and
    // must still write its dump file there.
    QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther);
    // FreePort only picks a port that is free at that moment, and another process may take it
    // before smtp-sink binds. A run that never listens is therefore stopped and retried on a new
    // port, up to five times. A failure to start at all returns at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const quint16 port = FreePort();
        QStringList args;
        if (::geteuid() == 0) // smtp-sink refuses to keep root's rights
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        if (dump)
            args << QStringLiteral("-D") << m_dir.filePath(QStringLiteral("dump"));
        args << options;
        // The final argument is smtp-sink's listen backlog, given after the address.
        args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
        m_process.start(QStringLiteral("/usr/sbin/smtp-sink"), args);
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        // Polls every 20 ms for up to 5 seconds. If smtp-sink exits, the loop ends early and the
        // next attempt starts.
        while (clock.elapsed() < 5000 && m_process.state() == QProcess::Running) {
            if (Listening(port)) {
                m_port = port;
                return true;
            }
            QThread::msleep(20);
        }
        StopProcess(m_process);
    }
    return false;
}

QByteArray SmtpSink::dump() const {
    return TestEnv::readFile(m_dir.filePath(QStringLiteral("dump")));
}

void SmtpSink::stop() {
    StopProcess(m_process);
}

// --- AiosmtpdStore -------------------------------------------------------------

AiosmtpdStore::~AiosmtpdStore() {
    stop();
}

bool AiosmtpdStore::start(const QStringList &options) {
    // The script receives the store directory, where it writes the message files, followed by the
    // caller's options.
    m_process.start(TestEnv::pythonPath(),
                    QStringList{TestEnv::testSourceDir() + QStringLiteral("/net/aiosmtpd_store.py"),
                                m_dir.path()} +
                        options);
    if (!m_process.waitForStarted(10000))
        return false;
    // Output after the PORT line is kept only in this local buffer and then discarded.
    QByteArray rest;
    m_port = ReadPortLine(m_process, rest);
    return m_port != 0;
}

QStringList AiosmtpdStore::messageFiles() const {
    QStringList files;
    const QDir dir(m_dir.path());
    // The list holds files only and is sorted by name, so numbered files come back in numeric
    // order when the numbers have equal width.
    for (const QString &name : dir.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        files.append(dir.filePath(name));
    return files;
}

void AiosmtpdStore::stop() {
    StopProcess(m_process);
}

// --- LookupGuard ---------------------------------------------------------------

LookupGuard::LookupGuard(std::map<QByteArray, quint16> services) {
    // Each setter returns the hook it replaces. Those are kept so the destructor can restore
    // exactly what was installed before.
    TagWinsock &winsock = TagWinsock::instance();
    m_oldHost = winsock.setHostLookupHook(
        [](const QByteArray &name) -> std::optional<TagWinsock::HostLookupResult> {
            // Returning nullopt hands the lookup on to the normal path. Any other host name is
            // answered with WSAHOST_NOT_FOUND.
            if (name == "localhost")
                return std::nullopt;
            return TagWinsock::HostLookupResult{wsk::WSAHOST_NOT_FOUND, {}};
        });
    m_oldService = winsock.setServiceLookupHook(
        [services](const QByteArray &name,
                   const QByteArray &) -> std::optional<TagWinsock::ServiceLookupResult> {
            const auto it = services.find(name);
            if (it == services.end())
                return TagWinsock::ServiceLookupResult{wsk::WSANO_DATA, 0};
            return TagWinsock::ServiceLookupResult{0, it->second};
        });
}

LookupGuard::~LookupGuard() {
    // Restoring both hooks in the destructor ties the redirection to the guard's scope.
    TagWinsock::instance().setHostLookupHook(m_oldHost);
    TagWinsock::instance().setServiceLookupHook(m_oldService);
}

// --- EventLog ------------------------------------------------------------------

void EventLog::attach(TagSocket &socket, bool withProgress) {
    // notify builds one callback per event name. The names are string literals, so the captured
    // pointers stay valid.
    const auto notify = [this](const char *name) {
        return [this, name](QObject *) { lines.append(QString::fromLatin1(name)); };
    };
    socket.OnOpen = notify("OnOpen");
    socket.OnClosing = notify("OnClosing");
    socket.OnClosed = notify("OnClosed");
    socket.OnCancel = notify("OnCancel");
    socket.OnError = [this](QObject *, QString &msg) {
        lines.append(QStringLiteral("OnError: ") + msg);
    };
    // Without withProgress, OnProgress is left untouched, so no progress lines enter the log.
    if (withProgress)
        socket.OnProgress = [this](QObject *, int perc, int transferred) {
            lines.append(QStringLiteral("OnProgress: %1 %2").arg(perc).arg(transferred));
        };
}

void EventLog::attach(TmsSMTP &smtp, bool proceed, bool withProgress) {
    // The socket-level events are attached first, and the SMTP events are added on top of them.
    attach(static_cast<TagSocket &>(smtp), withProgress);
    const auto notify = [this](const char *name) {
        return [this, name](QObject *) { lines.append(QString::fromLatin1(name)); };
    };
    smtp.OnPrepare = notify("OnPrepare");
    smtp.OnSending = notify("OnSending");
    smtp.OnMailSent = notify("OnMailSent");
    // This records a line such as "OnAddressRejected: x@y | 550 ..." and sets go to proceed, which
    // decides whether the send carries on past the refused address.
    smtp.OnAddressRejected = [this, proceed](QObject *, const QByteArray &address,
                                             const QByteArray &reply, bool &go) {
        lines.append(QStringLiteral("OnAddressRejected: %1 | %2")
                         .arg(QString::fromUtf8(address), QString::fromUtf8(reply)));
        go = proceed;
    };
}

// --- messages ------------------------------------------------------------------

void FillMessage(TmsMessage &message, const QList<QByteArray> &to, const QByteArrayList &body) {
    // Clearing first keeps recipients and body from an earlier call out of the new message.
    message.Clear();
    message.Sender().setAddress("sender@example.com");
    message.Sender().setName("Sender");
    for (const QByteArray &address : to)
        message.Recipients().AddAddress(address);
    message.setSubject("Test");
    message.setBody(body);
}

QStringList TempFiles() {
    // Only files in the temporary folder itself are listed, not in its subfolders.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("ms*.TMP")}, QDir::Files);
}

QString Outcome(const std::function<void()> &call) {
    // The handlers are tried in order, so each named class is caught before the final Exception
    // handler. Exceptions of any other type pass through to the caller.
    try {
        call();
        return QStringLiteral("ok");
    } catch (const EServerError &e) {
        return QStringLiteral("EServerError: ") + e.message();
    } catch (const ETimedOutError &e) {
        return QStringLiteral("ETimedOutError: ") + e.message();
    } catch (const ECanceledError &e) {
        return QStringLiteral("ECanceledError: ") + e.message();
    } catch (const ESocketError &e) {
        return QStringLiteral("ESocketError: ") + e.message();
    } catch (const EMessageError &e) {
        return QStringLiteral("EMessageError: ") + e.message();
    } catch (const Exception &e) {
        return QStringLiteral("Exception: ") + e.message();
    }
}

} // namespace NetTest
