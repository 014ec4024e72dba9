// The socket binding: loading on demand, the three failure texts, and the
// error codes users read.
#include "NetTestSupport.h"

#include "net/NetExceptions.h"
#include "net/Socket.h"
#include "net/Winsock.h"

#include <QtEndian>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// Leaves the process-wide binding as it found it: default library, not
// loaded.
class WinsockBinding : public ::testing::Test {
protected:
    // The binding is one instance for the whole process, so a library name or load state left
    // behind by one test would otherwise carry into every later test; this puts back the default
    // name and the unloaded state.
    void TearDown() override {
        winsock.Unload();
        winsock.setLibraryName(TagWinsock::DefaultLibraryName());
    }
    // Turns the expected exception into its message so a whole table of calls can be checked
    // against one string. A call that returns normally yields a marker text that matches no
    // expected failure. Exceptions of other types are not caught here and reach gtest as errors.
    static QString FailureOf(const std::function<void()> &call) {
        try {
            call();
        } catch (const EWinsockDLLError &e) {
            return e.message();
        }
        return QStringLiteral("(no EWinsockDLLError)");
    }
    TagWinsock &winsock = TagWinsock::instance();
};

// The null pointers, zero handles and invalid socket below only work because each wrapper must
// throw before it uses its arguments; a wrapper that touched them first would crash instead of
// failing the comparison.
TEST_F(WinsockBinding, EveryWrapperNeedsTheLibraryLoaded) {
    // Makes the state explicit, so the test does not depend on which test ran before it.
    winsock.Unload();
    const QString notLoaded = QStringLiteral("Winsock is not loaded");
    char buffer[64];
    wsk::SockAddrIn address;
    const std::function<void()> wrappers[] = {
        [&] { winsock.WSAStartup(0x0101, nullptr); },
        [&] { winsock.WSACleanup(); },
        [&] { winsock.WSAGetLastError(); },
        [&] { winsock.WSAAsyncGetHostByName(nullptr, 0, "localhost", nullptr); },
        [&] { winsock.WSAAsyncGetServByName(nullptr, 0, "smtp", "tcp", nullptr); },
        [&] { winsock.WSACancelAsyncRequest(1); },
        [&] { winsock.WSAAsyncSelect(0, nullptr, 0, 0); },
        [&] { winsock.WSAIsBlocking(); },
        [&] { winsock.WSACancelBlockingCall(); },
        [&] { winsock.gethostname(buffer, sizeof buffer); },
        [&] { winsock.inet_addr("127.0.0.1"); },
        [&] { winsock.htons(25); },
        [&] { winsock.socket(wsk::AfInet, wsk::SockStream, 0); },
        [&] { winsock.connect(0, &address, sizeof address); },
        [&] { winsock.send(0, buffer, 1, 0); },
        [&] { winsock.recv(0, buffer, 1, 0); },
        [&] { winsock.closesocket(-1); },
    };
    for (const auto &call : wrappers)
        EXPECT_EQ(FailureOf(call), notLoaded);
}

TEST_F(WinsockBinding, LoadedThroughTheComponentPropertyOnDemand) {
    TagSocket socket; // creating a component unloads the binding
    EXPECT_FALSE(socket.WinsockLoaded());
    socket.setWinsockLoaded(true);
    socket.setWinsockLoaded(true); // loads once
    EXPECT_TRUE(winsock.IsLoaded());
    // htons swaps the two bytes, as on a little-endian host: 0x1234 becomes 0x3412.
    EXPECT_EQ(winsock.htons(0x1234), 0x3412);
    EXPECT_EQ(winsock.inet_addr("127.0.0.1"), qToBigEndian(quint32(0x7f000001)));
    EXPECT_EQ(winsock.inet_addr("no.such.address"), wsk::InaddrNone);
    socket.setWinsockLoaded(false);
    EXPECT_FALSE(winsock.IsLoaded());
    socket.setWinsockLoaded(false); // nothing to do
    EXPECT_FALSE(socket.WinsockLoaded());
}

// A missing library must surface as an EWinsockDLLError with this text, and it must leave the
// binding unloaded.
TEST_F(WinsockBinding, MissingLibraryIsOnlyAnException) {
    winsock.setLibraryName("libposmeran-no-such-library.so.1");
    EXPECT_EQ(FailureOf([&] { winsock.Load(); }), QStringLiteral("Winsock not found"));
    EXPECT_FALSE(winsock.IsLoaded());
}

// Loading succeeds whenever the file opens. Each function is looked up only at its first call, and
// the error names the export that could not be found.
TEST_F(WinsockBinding, MissingFunctionFailsAtItsFirstCallWithItsExportName) {
    // The maths library loads, but has no socket functions at all.
    winsock.setLibraryName("libm.so.6");
    ASSERT_NO_THROW(winsock.Load());
    EXPECT_TRUE(winsock.IsLoaded());
    EXPECT_EQ(FailureOf([&] { winsock.WSAAsyncSelect(0, nullptr, 0, 0); }),
              QStringLiteral("Function WSAAsyncSelect not found"));
    EXPECT_EQ(FailureOf([&] { winsock.socket(wsk::AfInet, wsk::SockStream, 0); }),
              QStringLiteral("Function socket not found"));
    EXPECT_EQ(FailureOf([&] { winsock.closesocket(-1); }),
              QStringLiteral("Function closesocket not found"));
    // Our own start-up needs nothing of the library.
    wsk::WSAData data;
    // WSAStartup echoes the requested version into wVersion without consulting the library.
    EXPECT_EQ(winsock.WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(winsock.WSACleanup(), 0);
}

// In the version word the low byte is the major version and the high byte the minor one. 0x0001 is
// 1.0 and is refused, while 0x0202 (2.2) is accepted.
TEST_F(WinsockBinding, StartupRefusesVersionsBelowOneOne) {
    winsock.Load();
    EXPECT_EQ(winsock.WSAStartup(0x0001, nullptr), wsk::WSAVERNOTSUPPORTED);
    EXPECT_EQ(winsock.WSAStartup(0x0202, nullptr), 0);
    EXPECT_EQ(winsock.WSACleanup(), 0);
}

// EPIPE shares ECONNRESET's code 10054, and EAGAIN and EWOULDBLOCK both give 10035. The {0, 0} row
// shows that no error stays no error.
TEST(WinsockErrors, PlatformErrorsMapToWinsockCodes) {
    const struct {
        int error;
        int code;
    } cases[] = {
        {ECONNREFUSED, 10061}, {ECONNRESET, 10054}, {EPIPE, 10054},      {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},  {ETIMEDOUT, 10060},  {EAGAIN, 10035},     {EWOULDBLOCK, 10035},
        {EINPROGRESS, 10036},  {EINTR, 10004},      {EADDRINUSE, 10048}, {ENOTSOCK, 10038},
        {EBADF, 10009},        {EACCES, 10013},     {EMFILE, 10024},     {0, 0},
    };
    // Streaming c.error names the failing row in the report.
    for (const auto &c : cases)
        EXPECT_EQ(wsk::ErrorFromErrno(c.error), c.code) << c.error;
}

} // namespace
