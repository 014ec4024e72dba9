#pragma once

#include "net/NetExceptions.h"
#include "net/Ras.h"
#include "net/TimeCounter.h"
#include "net/Winsock.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QIODevice;
class TlsSession;

// Events of the transport components. Sender is the component.
using TNotifyEvent = std::function<void(QObject *Sender)>;
// The handler may change Msg; the ESocketError raised afterwards carries
// the changed text (the time-out and cancel exceptions keep their own).
using TmsErrorEvent = std::function<void(QObject *Sender, QString &Msg)>;
using TmsProgressEvent = std::function<void(QObject *Sender, int Perc, int Transferred)>;
// Every line sent (Sent true, without CR LF) or received (without its line
// end), as the transcript holds them.
using TmsLineEvent = std::function<void(QObject *Sender, bool Sent, const QByteArray &Line)>;

// A line-oriented TCP client connection for the protocol components: picks
// the server's address and port, connects, sends command lines and whole
// streams, and receives RFC 821 style single- and multi-line replies.
//
// Every operation looks blocking to its caller, but waits inside the event
// loop (each pass sleeps in the event dispatcher): the window stays alive, handlers (a Stop
// button's Cancel included) run in the middle of a wait, and a wait on a slow server costs no CPU.
// A wait ends at its notification, at Cancel, or when the time-out counter (TimeOut seconds) runs
// out. Failures are exceptions; each ESocketError, ETimedOutError and ECanceledError is preceded by
// exactly one OnError call with its text.
class TagSocket : public QObject {
    Q_OBJECT
public:
    // Notification messages of the hidden window.
    static constexpr uint WmHostLookup = wsk::WmUser + 148;
    static constexpr uint WmServiceLookup = wsk::WmUser + 149;
    static constexpr uint WmSocket = wsk::WmUser + 150;

    explicit TagSocket(QObject *owner = nullptr);
    ~TagSocket() override;

    // --- properties ---
    // Host name or dotted address, optionally followed by ":" and a port.
    const QString &Server() const { return m_server; }
    void setServer(const QString &server) { m_server = server; }
    // Where the transcript goes when the component is destroyed; empty: no
    // transcript.
    const QString &TraceFileName() const { return m_traceFileName; }
    void setTraceFileName(const QString &fileName) { m_traceFileName = fileName; }
    // The port when Server gives none; 0: look Service up.
    quint16 DefaultPort() const { return m_defaultPort; }
    void setDefaultPort(quint16 port) { m_defaultPort = port; }
    // The service whose port is looked up in the services database.
    const QString &Service() const { return m_service; }
    void setService(const QString &service) { m_service = service; }
    // Seconds a wait may last (60 by default).
    int TimeOut() const { return m_counter.TimeOut(); }
    void setTimeOut(int seconds) { m_counter.setTimeOut(seconds); }
    // Whether the socket library is loaded (the binding is process-wide).
    bool WinsockLoaded() const;
    void setWinsockLoaded(bool loaded);
    TagRas *RAS() const { return m_ras; }
    void setRAS(TagRas *ras) { m_ras = ras; }

    // Results of Open and of the last reply.
    quint32 RemoteAddress() const { return m_remoteAddress; } // network byte order
    const QString &RemoteAddressText() const { return m_remoteAddressText; }
    const QString &LocalHostName() const { return m_localHostName; }
    quint16 Port() const { return m_port; }
    const QByteArray &LastReply() const { return m_lastReply; }
    // Every line of the last reply, LastReply being the last of them.
    const QByteArrayList &ReplyLines() const { return m_replyLines; }
    bool Canceled() const { return m_canceled; }
    const QStringList &Transcript() const { return m_transcript; }

    // --- events ---
    TNotifyEvent OnOpen;
    TNotifyEvent OnClosing;
    TNotifyEvent OnClosed;
    TNotifyEvent OnCancel;
    TmsProgressEvent OnProgress;
    TmsErrorEvent OnError;
    TmsLineEvent OnLine;

    // --- operations ---
    // A socket exists (from Open on, although not yet connected).
    bool Connected() const { return m_socket != wsk::InvalidSocket; }
    // Clears Canceled, the time-out flag, the pending request, the error
    // flag and the notification flags.
    virtual void ResetState();
    virtual int ReplyCode(const QByteArray &line) const;
    // Dial-up, OnOpen, start-up, local host name, address, port, socket.
    virtual void Open();
    // Connects the socket Open made and waits for the connection.
    void ConnectSocket();
    // Closes the socket if there is one (OnClosing, OnClosed), then lets
    // RAS hang up.
    virtual void Close();
    // Marks the component cancelled, fires OnCancel, abandons a pending
    // lookup, closes. The operation waiting at that moment raises
    // ECanceledError.
    virtual void Cancel();
    // Sends the text followed by CR LF.
    void SendLine(const QByteArray &text);
    // Sends the stream's whole content from its start, unchanged, in blocks
    // of 2047 bytes, with OnProgress per block and once with 0, 0 at the end.
    void SendStream(QIODevice &stream);
    // Receives one line (up to LF) without its line end; returns its reply
    // code, or -1 with an empty line when the connection ended first.
    int ReceiveLine(QByteArray &line);
    // Receives a whole single- or multi-line reply; LastReply holds its
    // last line. Returns the code of the first line.
    int ReceiveReply();

    // Turns the connection into a TLS client session (RFC 8446) and
    // verifies the server's certificate against the system's authorities
    // (and those of caFile) and the host part of Server. Whatever was
    // received before and not yet read is thrown away: it came in plain
    // text, so nobody can vouch for it (RFC 3207 6). A failure fires
    // OnError, closes the connection and raises ESocketError naming the
    // problem.
    void StartTls(const QString &caFile);
    bool TlsActive() const { return m_tls != nullptr; }
    // The protocol and cipher of the TLS session, empty without one.
    QString TlsDescription() const;

    // How long a line may grow without LF before it is handed over as it
    // stands (RFC 5321 allows 512 characters for a reply line).
    static constexpr int MaxLineLength = 8192;

protected:
    // What failed, and how the failure leaves the connection.
    enum class Failure { Socket, TimedOut, Canceled };
    enum class AfterFailure { KeepOpen, Close, CancelAndClose };
    // The one raising step: stops the time-out counter, fires OnError with
    // the text (the handler may change it), leaves the connection as
    // `after` says (CancelAndClose also drops a pending request and a
    // blocking call) and throws ESocketError with the (possibly changed)
    // text, or ETimedOutError / ECanceledError with their own.
    [[noreturn]] void Fail(Failure kind, QString message, AfterFailure after);
    // The raising step for a Winsock error number: a reset connection is
    // closed. A number 0 does nothing.
    void SocketError(int number);
    // The text of an error of the connection attempt, with the host and port
    // tried.
    QString ConnectErrorText(int error) const;
    // SendLine, with `traced` standing for the text in the transcript (for
    // lines that carry secrets).
    void SendLineTraced(const QByteArray &text, const QByteArray &traced);
    // Several command lines in one write (RFC 2920 pipelining).
    void SendLines(const QByteArrayList &lines);
    void FireNotify(const TNotifyEvent &event);
    // Adds a line to the transcript (while TraceFileName is set) and
    // tells OnLine.
    void AddTrace(const QByteArray &line, bool sent);

private:
    class NotificationWindow;
    friend class NotificationWindow;

    void HandleNotification(uint msg, quint32 lParam);
    void Wait(const std::function<bool()> &done);
    void Wake();
    void ResolveHost();
    void ChoosePort();
    void CancelPendingRequest();
    // Sends bytes (through TLS when it is on) until all are out; false when
    // the wait ended first.
    bool SendBytes(const char *data, int size, bool restartCounterOnProgress);
    bool SendRaw(const char *data, int size, bool restartCounterOnProgress);
    void SendAll(const QByteArray &data);
    bool ReadAhead();

    TagWinsock &m_winsock;
    QString m_server;
    QString m_traceFileName;
    quint16 m_defaultPort = 0;
    QString m_service;
    QPointer<TagRas> m_ras;
    NotificationWindow *m_window = nullptr;
    wsk::WSAData m_wsaData;
    wsk::SOCKET m_socket = wsk::InvalidSocket;
    quint32 m_pendingRequest = 0;
    TTimeCounter m_counter;
    quint32 m_remoteAddress = 0;
    QString m_remoteAddressText;
    QString m_localHostName;
    quint16 m_port = 0;
    int m_startups = 0;
    QStringList m_transcript;
    bool m_canceled = false;
    bool m_hostLookupDone = false;
    bool m_serviceLookupDone = false;
    bool m_connectSeen = false;
    bool m_readSeen = false;
    bool m_writeSeen = false;
    bool m_closeSeen = false;
    bool m_errorSeen = false;
    quint16 m_errorCode = 0;
    int m_sendFlags = 0;
    QByteArray m_lastReply;
    QByteArrayList m_replyLines;
    std::unique_ptr<TlsSession> m_tls;
    wsk::HostEntry m_hostEntry;
    wsk::ServEntry m_servEntry;
    QByteArray m_received; // bytes read but not yet handed out as lines
    bool m_endOfStream = false;
};
