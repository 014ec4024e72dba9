#include "Socket.h"

#include "NetExceptions.h"
#include "SmtpProtocol.h"
#include "SocketErrors.h"
#include "Tls.h"

#include "base/Convert.h"
#include "base/ProcessMessages.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QIODevice>
#include <QScopeGuard>
#include <QtEndian>

#include <cstring>

// The hidden "window" that receives the binding's notifications.
class TagSocket::NotificationWindow : public QObject {
public:
    explicit NotificationWindow(TagSocket &socket) : m_socket(socket) {}

    bool event(QEvent *event) override {
        if (event->type() == WinsockMessageEvent::eventType()) {
            const auto *message = static_cast<WinsockMessageEvent *>(event);
            m_socket.HandleNotification(message->msg, message->lParam);
            return true;
        }
        return QObject::event(event);
    }

private:
    TagSocket &m_socket;
};

namespace {

QString HostPart(const QString &server) {
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    return colon < 0 ? server : server.left(colon);
}

int PortPart(const QString &server) {
    const qsizetype colon = server.indexOf(QLatin1Char(':'));
    return colon < 0 ? 0 : StrToIntDef(server.mid(colon + 1), 0);
}

QString DottedText(quint32 networkOrder) {
    const auto *b = reinterpret_cast<const uchar *>(&networkOrder);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

// position * 100 / size, rounded to the nearest integer, halves to even.
int Percent(qint64 position, qint64 size) {
    if (size <= 0)
        return 100; // an empty stream is all sent
    const qint64 scaled = position * 100;
    qint64 q = scaled / size;
    const qint64 twiceRest = 2 * (scaled % size);
    if (twiceRest > size || (twiceRest == size && (q % 2) != 0))
        ++q;
    return int(q);
}

constexpr int StreamBlockSize = 2047;
constexpr int ReceiveChunk = 4096;

} // namespace

TagSocket::TagSocket(QObject *owner)
    : QObject(owner), m_winsock(TagWinsock::instance()), m_window(new NotificationWindow(*this)) {
    connect(&m_counter, &TTimeCounter::Ticked, this, &TagSocket::Wake);
    setWinsockLoaded(false);
}

TagSocket::~TagSocket() {
    delete m_window;
    m_window = nullptr;
    // A socket left open would keep its descriptor and notifiers for the
    // rest of the process: close it, quietly.
    if (m_socket != wsk::InvalidSocket && m_winsock.IsLoaded()) {
        try {
            m_winsock.closesocket(m_socket);
        } catch (const Exception &) {
        }
    }
    for (int i = 0; i < m_startups && m_winsock.IsLoaded(); ++i) {
        try {
            m_winsock.WSACleanup();
        } catch (const Exception &) {
        }
    }
    if (!m_traceFileName.isEmpty()) {
        QFile file(m_traceFileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            for (const QString &line : std::as_const(m_transcript))
                file.write(line.toUtf8() + "\r\n");
        }
    }
}

bool TagSocket::WinsockLoaded() const {
    return m_winsock.IsLoaded();
}

void TagSocket::setWinsockLoaded(bool loaded) {
    if (loaded)
        m_winsock.Load();
    else
        m_winsock.Unload();
}

void TagSocket::FireNotify(const TNotifyEvent &event) {
    if (event)
        event(this);
}

// --- notifications and waiting ----------------------------------------------

void TagSocket::HandleNotification(uint msg, quint32 lParam) {
    if (msg != WmHostLookup && msg != WmServiceLookup && msg != WmSocket)
        return;
    // Every notification overwrites the error state of the one before.
    m_errorCode = wsk::WSAGetSelectError(lParam);
    m_errorSeen = m_errorCode != 0;
    if (msg == WmHostLookup) {
        m_hostLookupDone = true;
    } else if (msg == WmServiceLookup) {
        m_serviceLookupDone = true;
    } else if (m_errorCode == 0) {
        switch (wsk::WSAGetSelectEvent(lParam)) {
        case wsk::FdRead:
            m_readSeen = true;
            break;
        case wsk::FdWrite:
            m_writeSeen = true;
            break;
        case wsk::FdConnect:
            m_connectSeen = true;
            break;
        case wsk::FdClose:
            m_closeSeen = true;
            break;
        default:
            break;
        }
    }
    Wake();
}

// Runs the event loop until done() holds: each pass sleeps in the event
// dispatcher until something happens (a notification, a tick of the
// time-out counter, a click that calls Cancel), handles it, and the
// condition is tested again. This is what QEventLoop::exec() does, with our
// own end condition instead of quit(), which would cost a wake-up of the
// dispatcher per wait.
void TagSocket::Wait(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void TagSocket::Wake() {
    // Nothing to do: every event handled ends the pass of Wait, which then
    // tests its condition.
}

void TagSocket::ResetState() {
    m_canceled = false;
    m_counter.setTimedOut(false);
    m_pendingRequest = 0;
    m_errorSeen = false;
    m_hostLookupDone = false;
    m_serviceLookupDone = false;
    m_connectSeen = false;
    m_readSeen = false;
    m_writeSeen = false;
    m_closeSeen = false;
}

int TagSocket::ReplyCode(const QByteArray &line) const {
    return Smtp::ReplyCode(line);
}

// --- raising steps ----------------------------------------------------------

void TagSocket::Fail(Failure kind, QString message, AfterFailure after) {
    m_counter.Stop();
    if (kind == Failure::TimedOut)
        message = ETimedOutError().message();
    else if (kind == Failure::Canceled)
        message = ECanceledError().message();
    if (OnError)
        OnError(this, message);
    if (after == AfterFailure::CancelAndClose) {
        CancelPendingRequest();
        if (m_winsock.IsLoaded() && m_winsock.WSAIsBlocking())
            m_winsock.WSACancelBlockingCall();
    }
    if (after != AfterFailure::KeepOpen)
        Close();
    switch (kind) {
    case Failure::TimedOut:
        throw ETimedOutError();
    case Failure::Canceled:
        throw ECanceledError();
    case Failure::Socket:
        break;
    }
    throw ESocketError(message);
}

void TagSocket::SocketError(int number) {
    if (number != 0)
        Fail(Failure::Socket, SocketErrors::Text(number),
             number == wsk::WSAECONNRESET ? AfterFailure::Close : AfterFailure::KeepOpen);
}

void TagSocket::CancelPendingRequest() {
    if (m_pendingRequest != 0) {
        if (m_winsock.IsLoaded())
            m_winsock.WSACancelAsyncRequest(m_pendingRequest);
        m_pendingRequest = 0;
    }
}

// --- opening ----------------------------------------------------------------

void TagSocket::Open() {
    if (m_ras)
        m_ras->EnsureConnected();
    FireNotify(OnOpen);
    if (m_server.isEmpty())
        SocketError(SocketErrors::ServerRequired);
    if (m_winsock.WSAStartup(0x0101, &m_wsaData) != 0)
        SocketError(SocketErrors::InvalidVersion);
    ++m_startups;

    char name[512] = {};
    if (m_winsock.gethostname(name, int(sizeof name) - 1) == 0)
        m_localHostName = QString::fromLocal8Bit(name);
    else
        m_localHostName = HostPart(m_server);

    ResolveHost();
    ChoosePort();

    m_socket = m_winsock.socket(wsk::AfInet, wsk::SockStream, 0);
    if (m_socket == wsk::InvalidSocket)
        SocketError(m_winsock.WSAGetLastError());
}

void TagSocket::ResolveHost() {
    // Host names are passed whole (the resolver itself refuses what is too
    // long), never cut to a fixed buffer.
    const QByteArray host = HostPart(m_server).toUtf8();
    m_remoteAddressText.clear();
    const quint32 address = m_winsock.inet_addr(host.constData());
    if (address != wsk::InaddrNone) {
        m_remoteAddress = address;
        return;
    }
    m_hostLookupDone = false;
    m_hostEntry = {};
    m_pendingRequest =
        m_winsock.WSAAsyncGetHostByName(m_window, WmHostLookup, host.constData(), &m_hostEntry);
    if (m_pendingRequest == 0) {
        const int error = m_winsock.WSAGetLastError();
        SocketError(error != 0 ? error : SocketErrors::ResolveFailed);
    }
    m_counter.Start();
    Wait([this] { return m_hostLookupDone || m_canceled || m_counter.TimedOut(); });
    m_counter.Stop();
    // A lookup abandoned by the time-out must not report into a later wait.
    if (!m_hostLookupDone)
        CancelPendingRequest();
    m_pendingRequest = 0;
    if (m_errorSeen)
        SocketError(m_errorCode);
    if (m_counter.TimedOut())
        Fail(Failure::TimedOut, {}, AfterFailure::CancelAndClose);
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
    ProcessMessages::run();

    quint32 resolved = wsk::InaddrNone;
    if (!m_hostEntry.addresses.isEmpty()) {
        m_remoteAddressText = DottedText(m_hostEntry.addresses.first());
        resolved = m_winsock.inet_addr(m_remoteAddressText.toLatin1().constData());
    }
    if (resolved == wsk::InaddrNone)
        SocketError(SocketErrors::ResolveFailed);
    m_remoteAddress = resolved;
}

void TagSocket::ChoosePort() {
    int port = PortPart(m_server) % 65536;
    if (port < 0)
        port += 65536;
    if (port != 0) {
        m_port = quint16(port);
        return;
    }
    // The port the user configured comes before the services database,
    // which lists "smtp" as 25 everywhere: a port box set to 587 or 465
    // must not end up connecting to 25.
    if (m_defaultPort != 0) {
        m_port = m_defaultPort;
        return;
    }
    if (m_service.isEmpty())
        SocketError(SocketErrors::ServiceRequired);
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
    m_serviceLookupDone = false;
    m_servEntry = {};
    const QByteArray service = m_service.toUtf8();
    m_pendingRequest = m_winsock.WSAAsyncGetServByName(m_window, WmServiceLookup,
                                                       service.constData(), "tcp", &m_servEntry);
    if (m_pendingRequest == 0) {
        m_port = m_defaultPort;
        return;
    }
    m_counter.Start();
    Wait([this] { return m_serviceLookupDone || m_canceled || m_counter.TimedOut(); });
    m_counter.Stop();
    if (!m_serviceLookupDone)
        CancelPendingRequest();
    m_pendingRequest = 0;
    // A failed or timed-out lookup is no error: the default port serves.
    if (m_errorSeen || m_counter.TimedOut() || !m_serviceLookupDone)
        m_port = m_defaultPort;
    else
        m_port = qFromBigEndian(m_servEntry.port);
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
}

void TagSocket::ConnectSocket() {
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
    if (!Connected())
        SocketError(SocketErrors::NotConnected);
    wsk::SockAddrIn address;
    address.sin_family = wsk::AfInet;
    address.sin_port = m_winsock.htons(m_port);
    address.sin_addr = m_remoteAddress;

    // Notifications of the lookups are over; only the connection's own
    // count from here.
    m_errorSeen = false;
    m_errorCode = 0;
    m_connectSeen = false;
    m_pendingRequest = quint32(m_winsock.WSAAsyncSelect(
        m_socket, m_window, WmSocket, wsk::FdRead | wsk::FdWrite | wsk::FdConnect | wsk::FdClose));
    if (int(m_pendingRequest) == wsk::SocketError) {
        m_pendingRequest = 0;
        SocketError(m_winsock.WSAGetLastError());
    }

    m_counter.Start();
    if (m_winsock.connect(m_socket, &address, int(sizeof address)) == wsk::SocketError) {
        const int error = m_winsock.WSAGetLastError();
        if (error != wsk::WSAEWOULDBLOCK)
            Fail(Failure::Socket, ConnectErrorText(error), AfterFailure::Close);
    }
    // A refused or unreachable connection ends the wait at once with its
    // own error, not after the whole time-out.
    Wait([this] { return m_connectSeen || m_errorSeen || m_canceled || m_counter.TimedOut(); });
    m_counter.Stop();
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
    if (m_counter.TimedOut())
        Fail(Failure::TimedOut, {}, AfterFailure::CancelAndClose);
    // A failed connection attempt leaves a socket that can never be used:
    // close it, so that the next Connect starts afresh.
    if (!m_connectSeen)
        Fail(Failure::Socket, ConnectErrorText(m_errorCode), AfterFailure::Close);
}

QString TagSocket::ConnectErrorText(int error) const {
    // The number and text stay as they are; the place is added, so that a
    // log of several servers or ports says which one failed.
    const QString place = HostPart(m_server) + QLatin1Char(':') + QString::number(m_port);
    if (error == wsk::WSAECONNREFUSED)
        return SocketErrors::Text(error) + QStringLiteral(" by ") + place;
    return SocketErrors::Text(error) + QStringLiteral(" (") + place + QLatin1Char(')');
}

// --- closing and cancelling -------------------------------------------------

void TagSocket::Close() {
    if (Connected()) {
        FireNotify(OnClosing);
        if (m_winsock.IsLoaded())
            m_winsock.closesocket(m_socket);
        m_socket = wsk::InvalidSocket;
        m_received.clear();
        m_endOfStream = false;
        m_tls.reset();
        FireNotify(OnClosed);
    }
    if (m_ras)
        m_ras->HangUp();
}

void TagSocket::Cancel() {
    m_canceled = true;
    FireNotify(OnCancel);
    CancelPendingRequest();
    Close();
    Wake();
}

// --- sending ----------------------------------------------------------------

void TagSocket::AddTrace(const QByteArray &line, bool sent) {
    if (!m_traceFileName.isEmpty())
        m_transcript.append(QString::fromUtf8(line));
    if (OnLine)
        OnLine(this, sent, line);
}

bool TagSocket::SendBytes(const char *data, int size, bool restartCounterOnProgress) {
    if (!m_tls)
        return SendRaw(data, size, restartCounterOnProgress);
    const QByteArray cipher = m_tls->Encrypt(data, size);
    return SendRaw(cipher.constData(), int(cipher.size()), restartCounterOnProgress);
}

bool TagSocket::SendRaw(const char *data, int size, bool restartCounterOnProgress) {
    int sent = 0;
    while (sent < size) {
        if (!Connected())
            return false; // closed by a handler (Cancel) meanwhile
        m_writeSeen = false;
        const int n = m_winsock.send(m_socket, data + sent, size - sent, m_sendFlags);
        if (n == wsk::SocketError) {
            const int error = m_winsock.WSAGetLastError();
            if (error != wsk::WSAEWOULDBLOCK && !m_canceled)
                SocketError(error);
        } else {
            sent += n;
            if (n > 0 && restartCounterOnProgress)
                m_counter.Start();
            if (sent >= size)
                break;
        }
        if (m_canceled || m_counter.TimedOut())
            return false;
        // The send buffer is full: sleep until the socket can take more.
        if (n == wsk::SocketError || n == 0)
            Wait([this] {
                return m_writeSeen || m_errorSeen || m_canceled || m_counter.TimedOut();
            });
        if (m_errorSeen && !m_canceled && !m_counter.TimedOut())
            SocketError(m_errorCode);
    }
    return true;
}

void TagSocket::SendAll(const QByteArray &data) {
    if (!Connected())
        SocketError(SocketErrors::NotConnected);
    m_counter.Start();
    const bool done = SendBytes(data.constData(), int(data.size()), false);
    m_counter.Stop();
    if (m_counter.TimedOut())
        Fail(Failure::TimedOut, {}, AfterFailure::CancelAndClose);
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
    if (!done)
        SocketError(SocketErrors::NotConnected);
}

void TagSocket::SendLine(const QByteArray &text) {
    SendAll(text + "\r\n");
    AddTrace(text, true);
}

void TagSocket::SendLineTraced(const QByteArray &text, const QByteArray &traced) {
    SendAll(text + "\r\n");
    AddTrace(traced, true);
}

void TagSocket::SendLines(const QByteArrayList &lines) {
    QByteArray data;
    for (const QByteArray &line : lines)
        data += line + "\r\n";
    SendAll(data);
    for (const QByteArray &line : lines)
        AddTrace(line, true);
}

void TagSocket::SendStream(QIODevice &stream) {
    stream.seek(0);
    if (!m_traceFileName.isEmpty())
        m_transcript.append(QStringLiteral("Suppressing the message body"));
    if (!Connected())
        SocketError(SocketErrors::NotConnected);
    const qint64 size = stream.size();
    char block[StreamBlockSize + 1];
    bool sentAll = true;
    for (;;) {
        std::memset(block, 0, sizeof block);
        // Ask for no more than the stream still holds: a file read past its
        // end costs one more call only to learn that it has ended.
        const qint64 left = size - stream.pos();
        const qint64 wanted = left > 0 && left < StreamBlockSize ? left : StreamBlockSize;
        const qint64 read = stream.read(block, wanted);
        if (read < 0)
            throw EFileError(QStringLiteral("Cannot read the message text"));
        const bool last = read < StreamBlockSize;
        m_counter.Start();
        sentAll = SendBytes(block, int(read), true);
        m_counter.Stop();
        if (OnProgress)
            OnProgress(this, Percent(stream.pos(), size), int(stream.pos()));
        if (last || !sentAll || m_counter.TimedOut() || m_canceled)
            break;
    }
    if (m_counter.TimedOut())
        Fail(Failure::TimedOut, {}, AfterFailure::CancelAndClose);
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
    if (!sentAll)
        SocketError(SocketErrors::NotConnected);
    if (OnProgress)
        OnProgress(this, 0, 0);
}

// --- receiving --------------------------------------------------------------

// One read into the read-ahead buffer; true when bytes came. The end of the
// connection sets m_endOfStream (what came without LF is no line); a failure
// other than "nothing there yet" raises.
bool TagSocket::ReadAhead() {
    char chunk[ReceiveChunk];
    const int n = m_winsock.recv(m_socket, chunk, ReceiveChunk, 0);
    if (m_tls && n > 0) {
        m_tls->PutIncoming(chunk, n);
        const qsizetype before = m_received.size();
        bool closed = false;
        if (!m_tls->Decrypt(m_received, closed))
            Fail(Failure::Socket, m_tls->FailureText(), AfterFailure::Close);
        // Answers the session owes the server (a key update, say).
        const QByteArray owed = m_tls->TakeOutgoing();
        if (!owed.isEmpty())
            SendRaw(owed.constData(), int(owed.size()), false);
        if (closed) {
            m_endOfStream = true;
            m_closeSeen = true;
        }
        return m_received.size() > before;
    }
    if (n > 0) {
        m_received.append(chunk, n);
        return true;
    }
    if (n == 0) {
        m_endOfStream = true;
        m_closeSeen = true;
        return false;
    }
    const int error = m_winsock.WSAGetLastError();
    if (error != wsk::WSAEWOULDBLOCK && !m_canceled)
        SocketError(error);
    return false;
}

int TagSocket::ReceiveLine(QByteArray &line) {
    if (!Connected())
        SocketError(SocketErrors::NotConnected);
    line.clear();
    // The transcript gets the line also when receiving it raised.
    auto trace = qScopeGuard([&] { AddTrace(line, false); });
    m_counter.Start();
    bool gotLine = false;
    for (;;) {
        const qsizetype lf = m_received.indexOf('\n');
        if (lf >= 0 || m_received.size() >= MaxLineLength) {
            // Read ahead in chunks, but hand out exactly one line: the rest
            // stays for the next call, so no byte of a later reply is lost.
            const qsizetype end = lf >= 0 ? lf + 1 : MaxLineLength;
            line = m_received.left(end);
            m_received.remove(0, end);
            gotLine = true;
            break;
        }
        if (m_endOfStream)
            break;
        // A reply that is already there is taken at once; otherwise read
        // when the socket says there is something to read (FD_READ).
        if (!m_readSeen && !m_closeSeen) {
            if (ReadAhead())
                continue;
            if (m_endOfStream)
                break;
            Wait([this] {
                return m_readSeen || m_closeSeen || m_errorSeen || m_canceled ||
                       m_counter.TimedOut();
            });
            if (m_canceled)
                Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
            if (m_counter.TimedOut())
                Fail(Failure::TimedOut, {}, AfterFailure::CancelAndClose);
            if (m_errorSeen)
                SocketError(m_errorCode);
        }
        m_readSeen = false;
        ReadAhead();
    }
    m_counter.Stop();
    if (!gotLine) {
        line.clear();
        return -1;
    }
    while (!line.isEmpty() && (line.endsWith('\n') || line.endsWith('\r')))
        line.chop(1);
    return ReplyCode(line);
}

int TagSocket::ReceiveReply() {
    m_replyLines.clear();
    // Every line of the reply is kept (EHLO's list of extensions), also
    // when receiving raises.
    auto keep = qScopeGuard([this] { m_replyLines.append(m_lastReply); });
    const int code = ReceiveLine(m_lastReply);
    if (code > 0 && Smtp::IsContinuationLine(m_lastReply)) {
        for (;;) {
            // A reply the connection's end cut off before its closing line
            // is no reply at all: never take its first line's code for an
            // answer. Lines read ahead came before that end.
            if (m_closeSeen && !m_received.contains('\n'))
                return -1;
            m_replyLines.append(m_lastReply);
            ReceiveLine(m_lastReply);
            if (Smtp::IsClosingLine(m_lastReply, code))
                break;
        }
    }
    return code;
}

// --- TLS --------------------------------------------------------------------

QString TagSocket::TlsDescription() const {
    return m_tls ? m_tls->Description() : QString();
}

void TagSocket::StartTls(const QString &caFile) {
    if (!Connected())
        SocketError(SocketErrors::NotConnected);
    // Plain-text bytes that came after the reply to STARTTLS (or before
    // anything on an implicit-TLS port) were never protected: a command
    // injected there must not pass for the server's reply.
    m_received.clear();
    std::unique_ptr<TlsSession> tls;
    try {
        tls = std::make_unique<TlsSession>(TlsSession::Options{HostPart(m_server), caFile});
    } catch (const ESocketError &e) {
        Fail(Failure::Socket, e.message(), AfterFailure::Close);
    }
    m_counter.Start();
    for (;;) {
        const TlsSession::Step step = tls->Handshake();
        const QByteArray out = tls->TakeOutgoing();
        if (!out.isEmpty() && !SendRaw(out.constData(), int(out.size()), true))
            break; // cancelled, timed out or closed: told below
        if (step == TlsSession::Step::Done) {
            m_counter.Stop();
            m_tls = std::move(tls);
            return;
        }
        if (step == TlsSession::Step::Failed)
            Fail(Failure::Socket, tls->FailureText(), AfterFailure::Close);
        char chunk[ReceiveChunk];
        const int n = m_winsock.recv(m_socket, chunk, ReceiveChunk, 0);
        if (n > 0) {
            tls->PutIncoming(chunk, n);
            continue;
        }
        if (n == 0)
            Fail(Failure::Socket,
                 QStringLiteral("TLS: the server closed the connection during the "
                                "handshake"),
                 AfterFailure::Close);
        const int error = m_winsock.WSAGetLastError();
        if (error != wsk::WSAEWOULDBLOCK && !m_canceled)
            SocketError(error);
        m_readSeen = false;
        Wait([this] {
            return m_readSeen || m_closeSeen || m_errorSeen || m_canceled || m_counter.TimedOut();
        });
        if (m_canceled)
            Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
        if (m_counter.TimedOut())
            Fail(Failure::TimedOut, {}, AfterFailure::CancelAndClose);
        if (m_errorSeen)
            SocketError(m_errorCode);
    }
    m_counter.Stop();
    if (m_counter.TimedOut())
        Fail(Failure::TimedOut, {}, AfterFailure::CancelAndClose);
    if (m_canceled)
        Fail(Failure::Canceled, {}, AfterFailure::KeepOpen);
    SocketError(SocketErrors::NotConnected);
}
