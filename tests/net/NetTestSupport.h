#pragma once

#include "net/Socket.h"
#include "net/Winsock.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <ostream>

// Readable QString and QByteArray values in test failures.
inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray &bytes, std::ostream *os) {
    *os << '"' << bytes.toStdString() << '"';
}

class TmsSMTP;
class TmsMessage;

// Servers and helpers of the transport tests. Every server listens on
// 127.0.0.1 on a port the system picks; nothing leaves the loopback.
namespace NetTest {

// tests/net/scripted_smtp_server.py playing a table of S:/C: steps for one
// connection.
class ScriptedServer {
public:
    bool start(const QStringList &script);
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    // Waits for the server to end; true when it saw every expected line
    // and nothing more. received() then holds what it read, diagnostics()
    // its complaints.
    bool finish(int timeoutMs = 30000);
    QStringList received() const;
    QString diagnostics() const { return QString::fromUtf8(m_err); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QByteArray m_out;
    QByteArray m_err;
};

// An in-process peer on a raw listening socket: the connection completes
// in the kernel, so a test can connect, accept and then play the server's
// side byte by byte (writes, a close, a reset) between the client's calls.
class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    bool accept();
    void write(const QByteArray &bytes);
    QByteArray readAvailable(); // what the client sent so far
    void close();               // orderly close
    void reset();               // close with a TCP reset

private:
    int m_listener = -1;
    int m_peer = -1;
    quint16 m_port = 0;
};

// Postfix's smtp-sink, optionally appending every transaction to a dump
// file.
class SmtpSink {
public:
    ~SmtpSink();
    // `options` go to smtp-sink before its address (-P: no PIPELINING).
    bool start(bool dump, const QStringList &options = {});
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QByteArray dump() const; // the dump file's bytes
    void stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// tests/net/aiosmtpd_store.py: aiosmtpd storing each message as
// NNNNN.eml with its envelope in NNNNN.env; `options` are the script's
// (TLS, AUTH, PIPELINING, ...).
class AiosmtpdStore {
public:
    ~AiosmtpdStore();
    bool start(const QStringList &options = {});
    quint16 port() const { return m_port; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }
    QString folder() const { return m_dir.path(); }
    QStringList messageFiles() const; // sorted .eml paths
    void stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// Keeps every lookup off the network while alive: "localhost" goes to the
// system (the hosts file answers it), any other name is "not found"; the
// service lookup answers from `services` (name -> port) and fails for the
// rest.
class LookupGuard {
public:
    explicit LookupGuard(std::map<QByteArray, quint16> services = {});
    ~LookupGuard();

private:
    TagWinsock::HostLookupHook m_oldHost;
    TagWinsock::ServiceLookupHook m_oldService;
};

// Records the events of a component as lines such as "OnOpen" or
// "OnError: Operation timed out".
class EventLog {
public:
    void attach(TagSocket &socket, bool withProgress = false);
    void attach(TmsSMTP &smtp, bool proceed = false, bool withProgress = false);
    QStringList lines;
};

// A small valid message: sender, the given To addresses, a body line.
void FillMessage(TmsMessage &message, const QList<QByteArray> &to,
                 const QByteArrayList &body = {"Hello."});

// The ms*.TMP files in the temporary folder.
QStringList TempFiles();

// What a call of the SMTP client ended with: "ok", or the exception's class
// and message ("EServerError: 550 ..."), for tables of expected outcomes.
QString Outcome(const std::function<void()> &call);

} // namespace NetTest
