#include "Winsock.h"

#include "NetExceptions.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QSocketNotifier>
#include <QtEndian>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// glibc defines these as macros when optimising; here they are our
// wrappers' names.
#undef htons
#undef inet_addr

static_assert(sizeof(wsk::SockAddrIn) == sizeof(sockaddr_in));
static_assert(wsk::AfInet == AF_INET && wsk::SockStream == SOCK_STREAM);

namespace {

// The Winsock export names and the platform function each one rests on;
// nullptr for the operations that are ours alone.
struct ExportEntry {
    const char *exportName;
    const char *platformName;
};

constexpr ExportEntry kExports[] = {
    {"WSAStartup", nullptr},
    {"WSACleanup", nullptr},
    {"WSAGetLastError", "__errno_location"},
    {"WSAAsyncGetHostByName", "getaddrinfo"},
    {"WSAAsyncGetServByName", "getservbyname"},
    {"WSACancelAsyncRequest", nullptr},
    {"WSAAsyncSelect", "fcntl"},
    {"WSAIsBlocking", nullptr},
    {"WSACancelBlockingCall", nullptr},
    {"gethostname", "gethostname"},
    {"inet_addr", "inet_addr"},
    {"htons", "htons"},
    {"socket", "socket"},
    {"connect", "connect"},
    {"send", "send"},
    {"recv", "recv"},
    {"closesocket", "close"},
    // Used inside our WSAAsyncSelect notifications.
    {"getsockopt", "getsockopt"},
    // Used by socket() for its stream options.
    {"setsockopt", "setsockopt"},
};

void ownEntry() {}

struct ErrnoEntry {
    int error;
    int code;
};

constexpr ErrnoEntry kErrnoCodes[] = {
    {EINTR, 10004},        {EBADF, 10009},           {EACCES, 10013},
    {EPERM, 10013},        {EFAULT, 10014},          {EINVAL, 10022},
    {EMFILE, 10024},       {ENFILE, 10024},          {EAGAIN, 10035},
    {EINPROGRESS, 10036},  {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},   {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},       {ECONNABORTED, 10053},
    {ECONNRESET, 10054},   {EPIPE, 10054},           {ENOBUFS, 10055},
    {ENOMEM, 10055},       {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},           {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},
    {EUSERS, 10068},       {EDQUOT, 10069},          {ESTALE, 10070},
    {EREMOTE, 10071},
};

void deliver(QObject *window, uint msg, quint32 lParam, bool post) {
    if (!window)
        return;
    if (post) {
        QCoreApplication::postEvent(window, new WinsockMessageEvent(msg, lParam));
    } else {
        WinsockMessageEvent event(msg, lParam);
        QCoreApplication::sendEvent(window, &event);
    }
}

} // namespace

int wsk::ErrorFromErrno(int error) {
    if (error == EWOULDBLOCK)
        return WSAEWOULDBLOCK;
    for (const ErrnoEntry &e : kErrnoCodes)
        if (e.error == error)
            return e.code;
    return error == 0 ? 0 : 10000 + error;
}

QEvent::Type WinsockMessageEvent::eventType() {
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

// What WSAAsyncSelect asked for one socket, and the notifiers that turn
// the platform's readiness into Winsock's FD_* notifications. As in
// Winsock, FD_READ is not repeated until the next recv, and FD_WRITE comes
// after the connection is made and after a send that would have blocked.
struct TagWinsock::Selection {
    wsk::SOCKET socket = wsk::InvalidSocket;
    QPointer<QObject> window;
    uint msg = 0;
    long events = 0;
    bool connecting = false;
    bool connected = false;
    bool closed = false;      // the connection ended: nothing more to read
    bool readPending = false; // FD_READ told, no recv since
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;
};

// A pending asynchronous lookup. Its completion is delivered through the
// context object, so dropping the context drops the completion.
struct TagWinsock::Request {
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    int lookupId = -1;
};

TagWinsock::TagWinsock() : m_libraryName(DefaultLibraryName()) {}

TagWinsock::~TagWinsock() {
    Unload();
    if (!QCoreApplication::instance()) {
        // Too late to take notifiers out of an event loop that is gone.
        for (auto &[s, sel] : m_selections) {
            (void)sel->reader.release();
            (void)sel->writer.release();
        }
        for (auto &[h, req] : m_requests)
            (void)req->context.release();
        // The contexts of finished lookups are plain objects that nothing
        // refers to any more: they go (no leak at exit).
    }
}

TagWinsock &TagWinsock::instance() {
    static TagWinsock binding;
    return binding;
}

QByteArray TagWinsock::DefaultLibraryName() {
    return QByteArrayLiteral("libc.so.6");
}

void TagWinsock::Load() {
    if (m_handle)
        return;
    // dlopen shows no dialog of its own; a missing library is only our
    // exception.
    m_handle = ::dlopen(m_libraryName.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle)
        throw EWinsockDLLError(QStringLiteral("Winsock not found"));
    // Where the library itself lies in memory, to tell its own exports
    // from those of the libraries it depends on.
    m_segments.clear();
    link_map *map = nullptr;
    if (::dlinfo(m_handle, RTLD_DI_LINKMAP, &map) == 0 && map) {
        struct Search {
            ElfW(Addr) base;
            std::vector<std::pair<quintptr, quintptr>> *segments;
        } search{map->l_addr, &m_segments};
        ::dl_iterate_phdr(
            [](dl_phdr_info *info, size_t, void *data) {
                auto *s = static_cast<Search *>(data);
                if (info->dlpi_addr != s->base)
                    return 0;
                for (int i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
                    if (ph.p_type == PT_LOAD)
                        s->segments->emplace_back(
                            quintptr(info->dlpi_addr + ph.p_vaddr),
                            quintptr(info->dlpi_addr + ph.p_vaddr + ph.p_memsz));
                }
                return 1;
            },
            &search);
    }
}

bool TagWinsock::Owns(const void *entry) const {
    if (m_segments.empty())
        return true; // extent unknown: take the loader's word
    const auto address = quintptr(entry);
    for (const auto &[begin, end] : m_segments)
        if (address >= begin && address < end)
            return true;
    return false;
}

void TagWinsock::Unload() {
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
        m_procs.clear();
        m_bySite.clear();
        m_segments.clear();
    }
}

void *TagWinsock::GetProc(const char *exportName) {
    if (!m_handle)
        throw EWinsockDLLError(QStringLiteral("Winsock is not loaded"));
    if (const auto known = m_procs.find(std::string_view(exportName)); known != m_procs.end())
        return known->second;
    const char *platformName = exportName;
    for (const ExportEntry &e : kExports) {
        if (std::strcmp(e.exportName, exportName) == 0) {
            platformName = e.platformName;
            break;
        }
    }
    if (!platformName)
        return m_procs[exportName] = reinterpret_cast<void *>(&ownEntry);
    void *entry = ::dlsym(m_handle, platformName);
    // Like GetProcAddress, only the library's own exports count, not those
    // of the libraries it depends on.
    if (entry && !Owns(entry))
        entry = nullptr;
    if (!entry)
        throw EWinsockDLLError(
            QStringLiteral("Function %1 not found").arg(QString::fromLatin1(exportName)));
    return m_procs[exportName] = entry;
}

TagWinsock::HostLookupHook TagWinsock::setHostLookupHook(HostLookupHook hook) {
    std::swap(hook, m_hostHook);
    return hook;
}

TagWinsock::ServiceLookupHook TagWinsock::setServiceLookupHook(ServiceLookupHook hook) {
    std::swap(hook, m_serviceHook);
    return hook;
}

void TagWinsock::setLastErrorFromErrno() {
    m_lastError = wsk::ErrorFromErrno(errno);
}

// --- start-up and errors ---------------------------------------------------

int TagWinsock::WSAStartup(quint16 versionRequested, wsk::WSAData *data) {
    proc<void *>("WSAStartup");
    // Version 1.1 is all there is; a request below it cannot be served.
    if ((versionRequested & 0xff) < 1 ||
        ((versionRequested & 0xff) == 1 && (versionRequested >> 8) < 1))
        return wsk::WSAVERNOTSUPPORTED;
    if (data) {
        *data = wsk::WSAData{};
        data->wVersion = 0x0101;
        data->wHighVersion = 0x0101;
        std::strcpy(data->szDescription, "Posmeran sockets over the C library");
        std::strcpy(data->szSystemStatus, "Running");
        data->iMaxSockets = 0x7fff;
    }
    ++m_startups;
    return 0;
}

int TagWinsock::WSACleanup() {
    proc<void *>("WSACleanup");
    if (m_startups == 0) {
        m_lastError = 10093;
        return wsk::SocketError;
    }
    --m_startups;
    return 0;
}

int TagWinsock::WSAGetLastError() {
    proc<void *>("WSAGetLastError");
    return m_lastError;
}

bool TagWinsock::WSAIsBlocking() {
    proc<void *>("WSAIsBlocking");
    return false; // no call of ours ever blocks
}

int TagWinsock::WSACancelBlockingCall() {
    proc<void *>("WSACancelBlockingCall");
    m_lastError = 10022; // no blocking call in progress
    return wsk::SocketError;
}

// --- asynchronous lookups --------------------------------------------------

quint32 TagWinsock::newRequest() {
    m_spent.clear();
    if (++m_nextRequest == 0)
        ++m_nextRequest;
    m_requests[m_nextRequest] = std::make_unique<Request>();
    return m_nextRequest;
}

bool TagWinsock::takeRequest(quint32 handle) {
    auto it = m_requests.find(handle);
    if (it == m_requests.end())
        return false;
    // The context is the object running the caller's callback: it goes
    // when the next request starts.
    m_spent.push_back(std::move(it->second->context));
    m_requests.erase(it);
    return true;
}

quint32 TagWinsock::WSAAsyncGetHostByName(QObject *window, uint msg, const char *name,
                                          wsk::HostEntry *result) {
    proc<void *>("WSAAsyncGetHostByName");
    const quint32 handle = newRequest();
    Request &request = *m_requests[handle];
    const QByteArray host(name);
    QPointer<QObject> target(window);
    // Completes the request: fills the caller's result and posts the
    // notification, unless the request was cancelled meanwhile.
    auto complete = [this, handle, target, msg, result, host](int error,
                                                              const QList<quint32> &addresses) {
        if (!takeRequest(handle))
            return;
        if (error == 0 && addresses.isEmpty())
            error = wsk::WSANO_DATA;
        if (result) {
            result->name = host;
            result->addresses = error == 0 ? addresses : QList<quint32>();
        }
        deliver(target, msg, wsk::WSAMakeSelectReply(0, quint16(error)), true);
    };
    if (m_hostHook) {
        if (std::optional<HostLookupResult> answer = m_hostHook(host)) {
            QMetaObject::invokeMethod(
                request.context.get(),
                [complete, answer] { complete(answer->error, answer->addresses); },
                Qt::QueuedConnection);
            return handle;
        }
    }
    request.lookupId = QHostInfo::lookupHost(
        QString::fromUtf8(host), request.context.get(), [complete](const QHostInfo &info) {
            int error = 0;
            QList<quint32> addresses;
            switch (info.error()) {
            case QHostInfo::NoError:
                for (const QHostAddress &a : info.addresses()) {
                    bool ok = false;
                    const quint32 v4 = a.toIPv4Address(&ok);
                    if (ok)
                        addresses.append(qToBigEndian(v4));
                }
                break;
            case QHostInfo::HostNotFound:
                error = wsk::WSAHOST_NOT_FOUND;
                break;
            default:
                error = wsk::WSATRY_AGAIN;
                break;
            }
            complete(error, addresses);
        });
    return handle;
}

quint32 TagWinsock::WSAAsyncGetServByName(QObject *window, uint msg, const char *name,
                                          const char *proto, wsk::ServEntry *result) {
    using GetServByName = struct servent *(*)(const char *, const char *);
    const auto getServByName = proc<GetServByName>("WSAAsyncGetServByName");
    const QByteArray service(name);
    const QByteArray protocol(proto ? proto : "");
    // The services database is a local file: read it now, answer through
    // the event loop as Winsock would.
    ServiceLookupResult answer;
    std::optional<ServiceLookupResult> hooked;
    if (m_serviceHook)
        hooked = m_serviceHook(service, protocol);
    if (hooked) {
        answer = *hooked;
    } else if (const servent *entry =
                   getServByName(service.constData(), proto ? protocol.constData() : nullptr)) {
        answer.port = ntohs(quint16(entry->s_port));
    } else {
        answer.error = wsk::WSANO_DATA;
    }
    const quint32 handle = newRequest();
    QPointer<QObject> target(window);
    QMetaObject::invokeMethod(
        m_requests[handle]->context.get(),
        [this, handle, target, msg, result, service, protocol, answer] {
            if (!takeRequest(handle))
                return;
            if (result) {
                result->name = service;
                result->proto = protocol;
                result->port = answer.error == 0 ? qToBigEndian(answer.port) : 0;
            }
            deliver(target, msg, wsk::WSAMakeSelectReply(0, quint16(answer.error)), true);
        },
        Qt::QueuedConnection);
    return handle;
}

int TagWinsock::WSACancelAsyncRequest(quint32 asyncHandle) {
    proc<void *>("WSACancelAsyncRequest");
    auto it = m_requests.find(asyncHandle);
    if (it == m_requests.end()) {
        m_lastError = 10022;
        return wsk::SocketError;
    }
    if (it->second->lookupId >= 0)
        QHostInfo::abortHostLookup(it->second->lookupId);
    m_requests.erase(it); // drops the completion with its context
    return 0;
}

// --- socket notifications --------------------------------------------------

int TagWinsock::WSAAsyncSelect(wsk::SOCKET s, QObject *window, uint msg, long events) {
    using Fcntl = int (*)(int, int, ...);
    const auto fcntlFn = proc<Fcntl>("WSAAsyncSelect");
    const int flags = fcntlFn(s, F_GETFL);
    if (flags < 0 || fcntlFn(s, F_SETFL, flags | O_NONBLOCK) < 0) {
        setLastErrorFromErrno();
        return wsk::SocketError;
    }
    m_selections.erase(s);
    if (events == 0)
        return 0;
    auto sel = std::make_unique<Selection>();
    sel->socket = s;
    sel->window = window;
    sel->msg = msg;
    sel->events = events;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    sel->connected = ::getpeername(s, reinterpret_cast<sockaddr *>(&peer), &peerLength) == 0;
    sel->reader = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
    sel->writer = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Write);
    sel->reader->setEnabled(sel->connected && (events & (wsk::FdRead | wsk::FdClose)));
    sel->writer->setEnabled(false);
    Selection *raw = sel.get();
    QObject::connect(sel->reader.get(), &QSocketNotifier::activated, sel->reader.get(),
                     [this, raw] { onReadable(*raw); });
    QObject::connect(sel->writer.get(), &QSocketNotifier::activated, sel->writer.get(),
                     [this, raw] { onWritable(*raw); });
    m_selections[s] = std::move(sel);
    return 0;
}

void TagWinsock::onReadable(Selection &sel) {
    // As in Winsock, FD_READ is not repeated until the next recv. The
    // notifier stays on while the reader keeps up (switching it costs the
    // event loop a wake-up each time) and goes quiet only when data waits
    // that nobody has read since the last FD_READ.
    if (sel.readPending) {
        sel.reader->setEnabled(false);
        return;
    }
    sel.readPending = true;
    if (sel.events & wsk::FdRead)
        deliver(sel.window, sel.msg, wsk::WSAMakeSelectReply(wsk::FdRead, 0), false);
}

void TagWinsock::onWritable(Selection &sel) {
    sel.writer->setEnabled(false);
    QPointer<QObject> window = sel.window;
    const uint msg = sel.msg;
    const long events = sel.events;
    const wsk::SOCKET s = sel.socket;
    if (sel.connecting) {
        sel.connecting = false;
        int soError = 0;
        socklen_t length = sizeof soError;
        using GetSockOpt = int (*)(int, int, int, void *, socklen_t *);
        if (proc<GetSockOpt>("getsockopt")(s, SOL_SOCKET, SO_ERROR, &soError, &length) < 0)
            soError = errno;
        const int error = wsk::ErrorFromErrno(soError);
        if (error == 0) {
            sel.connected = true;
            sel.reader->setEnabled(events & (wsk::FdRead | wsk::FdClose));
        } else {
            sel.closed = true;
        }
        if (events & wsk::FdConnect)
            deliver(window, msg, wsk::WSAMakeSelectReply(wsk::FdConnect, quint16(error)), false);
        if (error != 0 || !(events & wsk::FdWrite) || !m_selections.count(s))
            return;
    } else if (!(events & wsk::FdWrite)) {
        return;
    }
    deliver(window, msg, wsk::WSAMakeSelectReply(wsk::FdWrite, 0), false);
}

void TagWinsock::afterRecv(wsk::SOCKET s, qint64 received, int error) {
    auto it = m_selections.find(s);
    if (it == m_selections.end())
        return;
    Selection &sel = *it->second;
    sel.readPending = false;
    const bool wouldBlock = received < 0 && (error == EAGAIN || error == EWOULDBLOCK);
    if (received == 0 || (received < 0 && !wouldBlock && error != EINTR)) {
        // The end (or the failure) of the connection: nothing more will
        // come, so no more notifications either; Winsock tells it as
        // FD_CLOSE.
        if (!sel.closed) {
            sel.closed = true;
            sel.reader->setEnabled(false);
            if (sel.events & wsk::FdClose)
                deliver(sel.window, sel.msg,
                        wsk::WSAMakeSelectReply(
                            wsk::FdClose, quint16(received == 0 ? 0 : wsk::ErrorFromErrno(error))),
                        true);
        }
        return;
    }
    if (sel.connected && !sel.closed && (sel.events & (wsk::FdRead | wsk::FdClose)) &&
        !sel.reader->isEnabled())
        sel.reader->setEnabled(true);
}

void TagWinsock::armWrite(wsk::SOCKET s) {
    auto it = m_selections.find(s);
    if (it != m_selections.end())
        it->second->writer->setEnabled(true);
}

// --- plain socket functions ------------------------------------------------

int TagWinsock::gethostname(char *name, int length) {
    using Fn = int (*)(char *, size_t);
    if (proc<Fn>("gethostname")(name, size_t(length)) != 0) {
        setLastErrorFromErrno();
        return wsk::SocketError;
    }
    return 0;
}

quint32 TagWinsock::inet_addr(const char *text) {
    using Fn = in_addr_t (*)(const char *);
    return proc<Fn>("inet_addr")(text);
}

quint16 TagWinsock::htons(quint16 hostShort) {
    using Fn = uint16_t (*)(uint16_t);
    return proc<Fn>("htons")(hostShort);
}

wsk::SOCKET TagWinsock::socket(int af, int type, int protocol) {
    using Fn = int (*)(int, int, int);
    const int s = proc<Fn>("socket")(af, type | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        setLastErrorFromErrno();
        return wsk::InvalidSocket;
    }
    if (type == SOCK_STREAM) {
        // Every command waits for its reply; only the end of the message
        // text follows a write without one. With Nagle's algorithm that
        // end line would wait for the acknowledgement of the text, which
        // the server delays (40 ms on Linux): once per message.
        using SetSockOpt = int (*)(int, int, int, const void *, socklen_t);
        const int on = 1;
        proc<SetSockOpt>("setsockopt")(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    return s;
}

int TagWinsock::connect(wsk::SOCKET s, const wsk::SockAddrIn *address, int length) {
    using Fn = int (*)(int, const sockaddr *, socklen_t);
    const auto fn = proc<Fn>("connect");
    const int r = fn(s, reinterpret_cast<const sockaddr *>(address), socklen_t(length));
    auto it = m_selections.find(s);
    if (r == 0) {
        if (it != m_selections.end()) {
            // Made at once: Winsock still tells the window.
            Selection &sel = *it->second;
            sel.connected = true;
            sel.reader->setEnabled(sel.events & (wsk::FdRead | wsk::FdClose));
            if (sel.events & wsk::FdConnect)
                deliver(sel.window, sel.msg, wsk::WSAMakeSelectReply(wsk::FdConnect, 0), true);
            if (sel.events & wsk::FdWrite)
                deliver(sel.window, sel.msg, wsk::WSAMakeSelectReply(wsk::FdWrite, 0), true);
        }
        return 0;
    }
    if (errno == EINPROGRESS) {
        // A non-blocking connect under way is WSAEWOULDBLOCK in Winsock.
        m_lastError = wsk::WSAEWOULDBLOCK;
        if (it != m_selections.end()) {
            it->second->connecting = true;
            it->second->writer->setEnabled(true);
        }
    } else {
        setLastErrorFromErrno();
    }
    return wsk::SocketError;
}

int TagWinsock::send(wsk::SOCKET s, const char *buffer, int length, int flags) {
    using Fn = ssize_t (*)(int, const void *, size_t, int);
    // No SIGPIPE: a connection the peer has dropped is an error code.
    const ssize_t n = proc<Fn>("send")(s, buffer, size_t(length), flags | MSG_NOSIGNAL);
    if (n < 0) {
        setLastErrorFromErrno();
        if (m_lastError == wsk::WSAEWOULDBLOCK)
            armWrite(s);
        return wsk::SocketError;
    }
    return int(n);
}

int TagWinsock::recv(wsk::SOCKET s, char *buffer, int length, int flags) {
    using Fn = ssize_t (*)(int, void *, size_t, int);
    const ssize_t n = proc<Fn>("recv")(s, buffer, size_t(length), flags);
    const int savedErrno = errno;
    if (length > 0)
        afterRecv(s, n, savedErrno);
    if (n < 0) {
        errno = savedErrno;
        setLastErrorFromErrno();
        return wsk::SocketError;
    }
    return int(n);
}

int TagWinsock::closesocket(wsk::SOCKET s) {
    using Fn = int (*)(int);
    const auto fn = proc<Fn>("closesocket");
    m_selections.erase(s); // the notifiers go before the descriptor does
    if (fn(s) != 0) {
        setLastErrorFromErrno();
        return wsk::SocketError;
    }
    return 0;
}
