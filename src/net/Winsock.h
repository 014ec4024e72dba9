#pragma once

#include <QByteArray>
#include <QEvent>
#include <QList>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QObject;

// Windows Sockets 1.1 as the socket component sees it: the same operations
// under the same names and meanings, laid over the platform's socket
// interface. The platform's functions are looked up by name in the system C
// library each time they are called; the asynchronous functions
// (WSAAsyncSelect, WSAAsyncGetHostByName, WSAAsyncGetServByName,
// WSACancelAsyncRequest) are our own and deliver their notifications as
// WinsockMessageEvent events to the "window" object through the Qt event
// loop. Error codes are the Winsock ones (errno values are mapped), so the
// numbered texts users read are the familiar ones.
namespace wsk {

using SOCKET = int;
constexpr SOCKET InvalidSocket = -1;
constexpr int SocketError = -1;
constexpr quint32 InaddrNone = 0xffffffffu;
constexpr int AfInet = 2;
constexpr int SockStream = 1;

// Socket events of WSAAsyncSelect (the low 16 bits of a notification).
constexpr quint16 FdRead = 0x01;
constexpr quint16 FdWrite = 0x02;
constexpr quint16 FdOob = 0x04;
constexpr quint16 FdAccept = 0x08;
constexpr quint16 FdConnect = 0x10;
constexpr quint16 FdClose = 0x20;

constexpr uint WmUser = 0x400;

// Winsock error codes used by the components.
constexpr int WSAEINTR = 10004;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// The Winsock 1.1 macros that split a notification's 32-bit parameter.
constexpr quint16 WSAGetSelectEvent(quint32 lParam) {
    return quint16(lParam & 0xffff);
}
constexpr quint16 WSAGetSelectError(quint32 lParam) {
    return quint16(lParam >> 16);
}
constexpr quint16 WSAGetAsyncError(quint32 lParam) {
    return quint16(lParam >> 16);
}
constexpr quint32 WSAMakeSelectReply(quint16 event, quint16 error) {
    return quint32(event) | (quint32(error) << 16);
}

// The address record of connect (same layout as the platform's IPv4 one).
struct SockAddrIn {
    quint16 sin_family = 0;
    quint16 sin_port = 0; // network byte order
    quint32 sin_addr = 0; // network byte order
    char sin_zero[8] = {};
};

struct WSAData {
    quint16 wVersion = 0;
    quint16 wHighVersion = 0;
    char szDescription[257] = {};
    char szSystemStatus[129] = {};
    quint16 iMaxSockets = 0;
    quint16 iMaxUdpDg = 0;
};

// Result of WSAAsyncGetHostByName: the IPv4 addresses of the name, network
// byte order, in the order the resolver gave them.
struct HostEntry {
    QByteArray name;
    QList<quint32> addresses;
};

// Result of WSAAsyncGetServByName.
struct ServEntry {
    QByteArray name;
    QByteArray proto;
    quint16 port = 0; // network byte order
};

// Converts an errno value into the Winsock error code of the same meaning.
int ErrorFromErrno(int error);

} // namespace wsk

// The notification "window message" that the asynchronous functions post
// or send to their window object: msg is the message number given to the
// function, lParam the Winsock 1.1 parameter (error in the high 16 bits,
// event or buffer length in the low 16 bits).
class WinsockMessageEvent : public QEvent {
public:
    WinsockMessageEvent(uint msg, quint32 lParam) : QEvent(eventType()), msg(msg), lParam(lParam) {}
    static QEvent::Type eventType();

    const uint msg;
    const quint32 lParam;
};

// The process-wide binding. Load() opens the system C library (the
// library's name can be changed for tests); GetProc() looks an operation up
// by its Winsock export name each time it is called. Errors:
// EWinsockDLLError "Winsock not found", "Winsock is not loaded", "Function
// %s not found" (with the export name).
class TagWinsock {
public:
    static TagWinsock &instance();

    void Load();
    void Unload();
    bool IsLoaded() const { return m_handle != nullptr; }
    // The entry point behind a Winsock export name. Our own asynchronous
    // functions count as found when the platform functions they rest on
    // are there.
    void *GetProc(const char *exportName);

    // The wrappers, one per export name (Winsock 1.1 meanings).
    int WSAStartup(quint16 versionRequested, wsk::WSAData *data);
    int WSACleanup();
    int WSAGetLastError();
    quint32 WSAAsyncGetHostByName(QObject *window, uint msg, const char *name,
                                  wsk::HostEntry *result);
    quint32 WSAAsyncGetServByName(QObject *window, uint msg, const char *name, const char *proto,
                                  wsk::ServEntry *result);
    int WSACancelAsyncRequest(quint32 asyncHandle);
    int WSAAsyncSelect(wsk::SOCKET s, QObject *window, uint msg, long events);
    bool WSAIsBlocking();
    int WSACancelBlockingCall();
    int gethostname(char *name, int length);
    quint32 inet_addr(const char *text);
    quint16 htons(quint16 hostShort);
    wsk::SOCKET socket(int af, int type, int protocol);
    int connect(wsk::SOCKET s, const wsk::SockAddrIn *address, int length);
    int send(wsk::SOCKET s, const char *buffer, int length, int flags);
    int recv(wsk::SOCKET s, char *buffer, int length, int flags);
    int closesocket(wsk::SOCKET s);

    // For tests: the library Load() opens ("libc.so.6" by default).
    static QByteArray DefaultLibraryName();
    void setLibraryName(const QByteArray &name) { m_libraryName = name; }

    // For tests: answers host or service lookups instead of the system's
    // resolver, so that no test ever asks a name server. Returning nothing
    // hands the lookup to the system.
    struct HostLookupResult {
        int error = 0; // Winsock code, e.g. WSAHOST_NOT_FOUND
        QList<quint32> addresses;
    };
    using HostLookupHook = std::function<std::optional<HostLookupResult>(const QByteArray &name)>;
    struct ServiceLookupResult {
        int error = 0;
        quint16 port = 0; // host byte order
    };
    using ServiceLookupHook = std::function<std::optional<ServiceLookupResult>(
        const QByteArray &name, const QByteArray &proto)>;
    HostLookupHook setHostLookupHook(HostLookupHook hook);
    ServiceLookupHook setServiceLookupHook(ServiceLookupHook hook);

    ~TagWinsock();
    TagWinsock(const TagWinsock &) = delete;
    TagWinsock &operator=(const TagWinsock &) = delete;

private:
    TagWinsock();
    struct Selection;
    struct Request;

    // Each call site names its entry by a string literal, whose address
    // stays the same: that address finds the entry again without comparing
    // names (send and recv run several times per message).
    template <typename F> F proc(const char *exportName) {
        if (m_handle) {
            if (const auto known = m_bySite.find(exportName); known != m_bySite.end())
                return reinterpret_cast<F>(known->second);
        }
        void *entry = GetProc(exportName);
        m_bySite.emplace(exportName, entry);
        return reinterpret_cast<F>(entry);
    }
    void setLastErrorFromErrno();
    void onReadable(Selection &selection);
    void onWritable(Selection &selection);
    void afterRecv(wsk::SOCKET s, qint64 received, int error);
    void armWrite(wsk::SOCKET s);
    quint32 newRequest();
    bool takeRequest(quint32 handle);
    bool Owns(const void *entry) const;

    void *m_handle = nullptr;
    // Entries already found, by export name: a lookup by name on every call
    // would cost more than many of the calls themselves.
    std::map<std::string, void *, std::less<>> m_procs;
    std::unordered_map<const char *, void *> m_bySite;
    std::vector<std::pair<quintptr, quintptr>> m_segments; // the library's own memory
    QByteArray m_libraryName;
    int m_lastError = 0;
    int m_startups = 0;
    quint32 m_nextRequest = 0;
    std::map<wsk::SOCKET, std::unique_ptr<Selection>> m_selections;
    std::map<quint32, std::unique_ptr<Request>> m_requests;
    std::vector<std::unique_ptr<QObject>> m_spent;
    HostLookupHook m_hostHook;
    ServiceLookupHook m_serviceHook;
};
