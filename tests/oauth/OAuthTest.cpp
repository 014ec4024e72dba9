// OAuth 2 sign-in: the library against tests/oauth/oauth_server.py, and
// posmeran-cli login / send --oauth2 / logout against that server and
// aiosmtpd with STARTTLS and XOAUTH2. Everything listens on 127.0.0.1.
#include "net/NetTestSupport.h"
#include "oauth/AccessToken.h"
#include "oauth/Providers.h"
#include "oauth/SignIn.h"
#include "oauth/TokenStore.h"
#include "utils/Loopback.h"
#include "utils/TestEnv.h"

#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>

namespace {

using OAuth::EOAuthError;

// Resolves a path relative to the test source tree, where the helper scripts and sample messages
// live.
QString Source(const QString &relative) {
    return TestEnv::testSourceDir() + QLatin1Char('/') + relative;
}

// tests/oauth/oauth_server.py.
class AuthServer {
public:
    // Closes the server's standard input first and gives it three seconds to finish, killing it
    // only if it is still running after that.
    ~AuthServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
    }
    // The script is given the temporary folder, where it keeps its files, and announces its port
    // on the first line of standard output. This reads until a newline arrives or 30 seconds pass
    // without data. For example, "PORT 40123\n" becomes mid(5) = "40123\n", trimmed to 40123. A
    // missing prefix or a port of 0 counts as a failed start.
    bool start(const QStringList &options = {}) {
        m_process.start(TestEnv::pythonPath(),
                        QStringList{Source(QStringLiteral("oauth/oauth_server.py")), m_dir.path()} +
                            options);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(30000))
            out += m_process.readAllStandardOutput();
        if (!out.startsWith("PORT "))
            return false;
        m_port = quint16(out.mid(5).trimmed().toUInt());
        return m_port != 0;
    }
    QString url(const QString &path) const {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path);
    }
    // Files the server writes into its folder: the token file is handed to the SMTP server, and
    // issued and grants hold one entry per line.
    QString tokenFile() const { return m_dir.filePath(QStringLiteral("tokens.json")); }
    QByteArrayList issued() const { return lines(QStringLiteral("issued.txt")); }
    QByteArrayList grants() const { return lines(QStringLiteral("grants.txt")); }
    OAuth::Endpoints endpoints() const {
        OAuth::Endpoints e;
        e.authorization = QUrl(url(QStringLiteral("/authorize")));
        e.token = QUrl(url(QStringLiteral("/token")));
        e.device = QUrl(url(QStringLiteral("/device")));
        e.clientId = QStringLiteral("posmeran-test");
        e.scope = QStringLiteral("mail offline_access");
        return e;
    }

private:
    // Splitting an empty QByteArray would yield one empty entry, so a missing or empty file gives
    // an empty list instead.
    QByteArrayList lines(const QString &name) const {
        QByteArray all = TestEnv::readFile(m_dir.filePath(name)).trimmed();
        return all.isEmpty() ? QByteArrayList() : all.split('\n');
    }
    // Members are destroyed in reverse order, so the folder outlives the process object.
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// Fetches a URL as a browser would, following redirects (to the loopback
// listener of the sign-in).
bool Browse(const QString &url) {
    // The empty ProxyHandler keeps proxy variables from rerouting loopback requests, and urllib
    // follows redirects on its own. The exit code is 0 only when every request succeeded within
    // the timeouts.
    const auto r = TestEnv::run(
        TestEnv::pythonPath(),
        {QStringLiteral("-c"),
         QStringLiteral("import sys, urllib.request\n"
                        "opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))\n"
                        "opener.open(sys.argv[1], timeout=30).read()\n"),
         url},
        {}, 60000);
    return r.exitCode == 0;
}

// --- the library ---------------------------------------------------------------

TEST(OAuthLibrary, PkceChallengeIsS256OfTheVerifier) {
    // RFC 7636 Appendix B.
    EXPECT_EQ(OAuth::CodeChallenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    // The verifier is 43 characters long, and two calls must differ.
    const QByteArray a = OAuth::NewCodeVerifier();
    EXPECT_EQ(a.size(), 43); // RFC 7636 4.1: 43 to 128 characters
    EXPECT_NE(a, OAuth::NewCodeVerifier());
}

TEST(OAuthLibrary, EndpointsMustUseTlsUnlessOnThisMachine) {
    const struct {
        const char *url;
        bool accepted;
    } cases[] = {
        {"https://oauth2.example/token", true},
        {"http://127.0.0.1:8080/token", true},
        {"http://localhost/token", true},
        {"http://[::1]:99/token", true},
        {"http://oauth2.example/token", false},
        {"ftp://127.0.0.1/token", false},
        {"not a url", false},
    };
    // CheckEndpoint rejects a URL by throwing EOAuthError; any other outcome counts as accepted.
    for (const auto &c : cases) {
        bool accepted = true;
        try {
            OAuth::CheckEndpoint(QUrl(QString::fromLatin1(c.url)), QStringLiteral("token URL"));
        } catch (const EOAuthError &) {
            accepted = false;
        }
        EXPECT_EQ(accepted, c.accepted) << c.url;
    }
}

// The port's listening sockets, as "address:port" of /proc/net/tcp{,6}.
QStringList ListeningOn(quint16 port) {
    // Each row of /proc/net/tcp has the fields slot, local address, remote address and state. The
    // header row is skipped because its fourth field is "st". The local address is hex
    // "ADDR:PORT": in "0100007F:1F90", 0x1F90 is port 8080. The address is returned as it appears
    // in the file.
    QStringList found;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const QByteArrayList rows = TestEnv::readFile(QString::fromLatin1(table)).split('\n');
        for (const QByteArray &row : rows) {
            // simplified() trims the leading padding and collapses runs of spaces, so splitting on
            // one space gives the fields by position.
            const QByteArrayList f = row.simplified().split(' ');
            if (f.size() < 4 || f[3] != "0A") // LISTEN
                continue;
            const QByteArrayList local = f[1].split(':');
            if (local.size() == 2 && local[1].toUInt(nullptr, 16) == port)
                found << QString::fromLatin1(local[0]);
        }
    }
    return found;
}

TEST(OAuthLibrary, BrowserFlowListensOnLoopbackOnlyAndForOneAnswer) {
    AuthServer auth;
    ASSERT_TRUE(auth.start());
    OAuth::SignIn signIn(auth.endpoints());
    QUrl page;
    // Records the page instead of launching a browser, so the test can fetch it itself.
    signIn.OpenBrowser = [&](const QUrl &url) { page = url; };
    // The listener must already be open when this returns, because the port is inspected right
    // after.
    signIn.StartBrowser();
    ASSERT_TRUE(page.isValid());
    const QUrl redirect(signIn.RedirectUri());
    EXPECT_EQ(redirect.scheme(), QStringLiteral("http"));
    EXPECT_EQ(redirect.host(), QStringLiteral("127.0.0.1")); // RFC 8252 7.3
    const quint16 port = quint16(redirect.port());
    // 127.0.0.1 in /proc's byte order, and nothing else.
    EXPECT_EQ(ListeningOn(port), QStringList{QStringLiteral("0100007F")});

    QEventLoop loop;
    OAuth::Tokens tokens;
    QString failure;
    QObject::connect(&signIn, &OAuth::SignIn::succeeded, &loop, [&](const OAuth::Tokens &t) {
        tokens = t;
        loop.quit();
    });
    QObject::connect(&signIn, &OAuth::SignIn::failed, &loop, [&](const QString &reason) {
        failure = reason;
        loop.quit();
    });
    // The browser runs beside the event loop: a separate process.
    QProcess browser;
    browser.start(TestEnv::pythonPath(),
                  {QStringLiteral("-c"),
                   QStringLiteral("import sys, urllib.request\n"
                                  "urllib.request.build_opener(urllib.request.ProxyHandler({}))"
                                  ".open(sys.argv[1], timeout=30).read()\n"),
                   page.toString(QUrl::FullyEncoded)});
    // Caps the wait at a minute; if the timer fires, tokens stay empty and the checks below fail
    // instead of hanging.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    browser.waitForFinished(30000);
    EXPECT_EQ(failure, QString());
    EXPECT_TRUE(tokens.access.startsWith("at-"));
    EXPECT_TRUE(tokens.refresh.startsWith("rt-"));
    // Exactly one token request was made: the code exchange.
    EXPECT_EQ(auth.grants(), QByteArrayList{"authorization_code"});
    // After its one answer, the listener is closed in both the kernel's view and Loopback's.
    EXPECT_TRUE(ListeningOn(port).isEmpty());
    EXPECT_FALSE(Loopback::Listening(port));
}

TEST(OAuthLibrary, AccessTokenIsRenewedWhenExpiredOrCalledStale) {
    AuthServer auth;
    // With --lifetime 600, issued access tokens last ten minutes, which the clock steps below rely
    // on.
    ASSERT_TRUE(auth.start({QStringLiteral("--lifetime"), QStringLiteral("600")}));
    // A refresh token the server knows: sign in through the device flow.
    OAuth::SignIn signIn(auth.endpoints());
    QEventLoop loop;
    OAuth::Tokens tokens;
    // Approves the device code by fetching the verification page with user_code set, as a user
    // would.
    signIn.ShowCode = [&](const QUrl &page, const QString &code) {
        QUrl approve = page;
        approve.setQuery(QStringLiteral("user_code=") + code);
        EXPECT_TRUE(Browse(approve.toString()));
    };
    QObject::connect(&signIn, &OAuth::SignIn::succeeded, &loop, [&](const OAuth::Tokens &t) {
        tokens = t;
        loop.quit();
    });
    // A failure just ends the loop; the ASSERT on the refresh token below then stops the test.
    QObject::connect(&signIn, &OAuth::SignIn::failed, &loop, &QEventLoop::quit);
    signIn.StartDevice();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_FALSE(tokens.refresh.isEmpty());

    OAuth::Grant grant;
    grant.user = QStringLiteral("user@example.com");
    grant.tokenUrl = auth.endpoints().token;
    grant.clientId = auth.endpoints().clientId;
    grant.refreshToken = tokens.refresh;
    OAuth::AccessToken access(grant);
    QDateTime now = QDateTime::currentDateTimeUtc();
    // The injected clock lets the test move time forward without waiting.
    access.Now = [&] { return now; };
    int rotations = 0;
    access.OnGrantChanged = [&](const OAuth::Grant &) { ++rotations; };

    // The first Get already makes a refresh_token request, since the grant holds only a refresh
    // token.
    const QByteArray first = access.Get();
    EXPECT_EQ(access.Get(), first) << "a token good for ten minutes is kept";
    // Moving exactly the lifetime of 600 seconds forward makes the held token count as expired.
    now = now.addSecs(600);
    const QByteArray second = access.Get();
    EXPECT_NE(second, first) << "an expired token is renewed";
    // Get(true) renews even a token that has not expired yet.
    EXPECT_NE(access.Get(true), second) << "a token the server refused is renewed";
    // One device grant, then three refreshes: the first Get, the renewal after expiry and the
    // forced one. The second Get made no request.
    EXPECT_EQ(auth.grants(),
              (QByteArrayList{"device", "refresh_token", "refresh_token", "refresh_token"}));
    // Each refresh returned a new refresh token, and each was reported through OnGrantChanged.
    EXPECT_EQ(rotations, 3); // the server rotates its refresh tokens

    OAuth::Grant unknown = grant;
    unknown.refreshToken = "rt-unknown";
    // The server rejects a refresh token it never issued, and the error must tell the user to sign
    // in again.
    OAuth::AccessToken refused(unknown);
    try {
        refused.Get();
        ADD_FAILURE() << "an unknown refresh token was accepted";
    } catch (const EOAuthError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("sign in again"))) << e.what();
    }
}

TEST(OAuthLibrary, FileStoreKeepsGrantsPerAddressWithMode0600) {
    // Set before the store is built so it picks the file store, which UsesKeyring confirms.
    qputenv("POSMERAN_NO_KEYRING", "1");
    QTemporaryDir dir;
    // The sub folder does not exist yet; Save must create it.
    OAuth::TokenStore store(dir.path() + QStringLiteral("/sub"));
    EXPECT_FALSE(store.UsesKeyring());
    OAuth::Grant a;
    a.user = QStringLiteral("a@example.com");
    a.tokenUrl = QUrl(QStringLiteral("https://oauth2.example/token"));
    a.clientId = QStringLiteral("id");
    a.refreshToken = "rt-a";
    OAuth::Grant b = a;
    b.user = QStringLiteral("b@example.com");
    b.refreshToken = "rt-b";
    store.Save(a);
    store.Save(b);
    struct stat st {};
    // The mode is checked after two saves and again after Forget rewrote the file, and it must
    // stay 0600 both times.
    ASSERT_EQ(::stat(QFile::encodeName(store.FilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(store.Load(a.user)->refreshToken, QByteArray("rt-a"));
    // Forget reports whether there was something to remove, so a repeat returns false.
    EXPECT_TRUE(store.Forget(a.user));
    EXPECT_FALSE(store.Forget(a.user));
    EXPECT_FALSE(store.Load(a.user).has_value());
    EXPECT_EQ(store.Load(b.user)->refreshToken, QByteArray("rt-b"));
    ASSERT_EQ(::stat(QFile::encodeName(store.FilePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    qunsetenv("POSMERAN_NO_KEYRING");
}

// Every preset needs a server, a port, a known security mode and an https source for its limits.
// OAuth presets also need https endpoints and a scope. The id list fixes both the set and the
// order.
TEST(OAuthLibrary, ProviderPresetsAreCompleteAndSourced) {
    const QList<OAuth::Provider> all = OAuth::Providers();
    QStringList ids;
    for (const OAuth::Provider &p : all) {
        ids << p.id;
        EXPECT_FALSE(p.server.isEmpty()) << p.id.toStdString();
        EXPECT_GT(p.port, 0) << p.id.toStdString();
        EXPECT_TRUE(p.security == QLatin1String("starttls") || p.security == QLatin1String("ssl"))
            << p.id.toStdString();
        EXPECT_TRUE(p.limits.source.startsWith(QLatin1String("https://"))) << p.id.toStdString();
        if (p.oauth) {
            for (const QUrl &url : {p.endpoints.authorization, p.endpoints.token})
                EXPECT_EQ(url.scheme(), QStringLiteral("https")) << p.id.toStdString();
            EXPECT_FALSE(p.endpoints.scope.isEmpty());
        }
    }
    EXPECT_EQ(ids, (QStringList{"gmail", "google-workspace", "microsoft365", "outlook", "yahoo",
                                "fastmail", "icloud", "amazon-ses"}));
    // "microsoft" is not one of the provider ids, yet it resolves to endpoints; an unknown name
    // gives no value.
    EXPECT_EQ(OAuth::PresetEndpoints(QStringLiteral("microsoft"))->token.host(),
              QStringLiteral("login.microsoftonline.com"));
    EXPECT_FALSE(OAuth::PresetEndpoints(QStringLiteral("nobody")).has_value());
}

// --- the command line ---------------------------------------------------------

class OAuthCommandLine : public ::testing::Test {
protected:
    // The certificates are made once per suite and shared by every test through the static certs.
    static void SetUpTestSuite() {
        certs = std::make_unique<QTemporaryDir>();
        QProcess make;
        make.start(TestEnv::pythonPath(),
                   {Source(QStringLiteral("net/make_test_certs.py")), certs->path()});
        ASSERT_TRUE(make.waitForFinished(30000));
        ASSERT_EQ(make.exitCode(), 0);
    }
    static void TearDownTestSuite() { certs.reset(); }

    // home is a fixture member, so each test gets a fresh one. The message is copied into work,
    // because send names it relative to that working folder.
    void SetUp() override {
        // The program's whole world: settings, home, temporary files,
        // working folder. The servers keep their own folders.
        for (const char *sub : {"config", "tmp", "work"})
            QDir(home.path()).mkpath(QString::fromLatin1(sub));
        QFile::copy(Source(QStringLiteral("net/messages/utf8.json")),
                    home.filePath(QStringLiteral("work/message.json")));
    }

    // The SMTP server offers only XOAUTH2. It checks tokens against the auth server's token file,
    // so the password passed here is never used.
    bool startSmtp(const AuthServer &auth) {
        const QString cert = certs->filePath(QStringLiteral("server.pem"));
        const QString key = certs->filePath(QStringLiteral("server.key"));
        return smtp.start({QStringLiteral("--cert"), cert, QStringLiteral("--key"), key,
                           QStringLiteral("--user"), User, QStringLiteral("--password"),
                           QStringLiteral("unused"), QStringLiteral("--mechanisms"),
                           QStringLiteral("XOAUTH2"), QStringLiteral("--token-file"),
                           auth.tokenFile()});
    }

    // Points HOME, the config folder and TMPDIR into the test's home and forces the file token
    // store. It removes proxy variables so loopback traffic goes direct, and removes
    // POSMERAN_SMTP_OAUTH2_TOKEN so a value from the caller's environment cannot reach the
    // program.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("POSMERAN_NO_KEYRING"), QStringLiteral("1"));
        for (const char *proxy : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                  "all_proxy", "ALL_PROXY", "POSMERAN_SMTP_OAUTH2_TOKEN"})
            env.remove(QString::fromLatin1(proxy));
        return env;
    }

    // exitCode stays -1 when the program never started or did not exit normally.
    struct Run {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };

    // Runs posmeran-cli; `browser` gets its output once it printed the
    // line it waits on ("Open: ..." and, for the device flow, "Code: ...").
    Run cli(const QStringList &args, const std::function<void(const QByteArray &)> &browser = {},
            const QByteArray &waitFor = "Open: ") {
        // When browser is set, stdout is read until the awaited text is present and the output
        // ends in a newline, so the whole line is there. Reading also stops when the process exits
        // or a minute passes, and browser is called with whatever arrived. Every run's output is
        // added to outputs for the leak check.
        QProcess p;
        p.setProcessEnvironment(environment());
        p.setWorkingDirectory(home.filePath(QStringLiteral("work")));
        p.start(TestEnv::cliPath(), args);
        Run r;
        if (!p.waitForStarted(10000))
            return r;
        if (browser) {
            QElapsedTimer clock;
            clock.start();
            while (!(r.out.contains(waitFor) && r.out.endsWith('\n')) &&
                   p.state() == QProcess::Running && clock.elapsed() < 60000) {
                p.waitForReadyRead(1000);
                r.out += p.readAllStandardOutput();
            }
            browser(r.out);
        }
        p.waitForFinished(180000);
        r.out += p.readAllStandardOutput();
        r.err = p.readAllStandardError();
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        outputs += r.out + r.err;
        return r;
    }

    // Returns the rest of the first line that starts with prefix, trimmed, or an empty string if
    // no line does.
    static QString LineAfter(const QByteArray &out, const QByteArray &prefix) {
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith(prefix))
                return QString::fromUtf8(line.mid(prefix.size()).trimmed());
        return {};
    }

    QStringList loginArgs(const AuthServer &auth) const {
        return {QStringLiteral("login"),
                QStringLiteral("--user"),
                User,
                QStringLiteral("--auth-url"),
                auth.url(QStringLiteral("/authorize")),
                QStringLiteral("--token-url"),
                auth.url(QStringLiteral("/token")),
                QStringLiteral("--device-url"),
                auth.url(QStringLiteral("/device")),
                QStringLiteral("--client-id"),
                QStringLiteral("posmeran-test"),
                QStringLiteral("--scope"),
                QStringLiteral("mail offline_access")};
    }

    Run browserLogin(const AuthServer &auth, QStringList extra = {}) {
        return cli(loginArgs(auth) + extra,
                   [](const QByteArray &out) { EXPECT_TRUE(Browse(LineAfter(out, "Open: "))); });
    }

    // The transcript is written into work, where the tests read it afterwards.
    Run send() {
        return cli(
            {QStringLiteral("send"), QStringLiteral("--server"), smtp.address(),
             QStringLiteral("--security"), QStringLiteral("starttls"), QStringLiteral("--ca-file"),
             certs->filePath(QStringLiteral("ca.pem")), QStringLiteral("--user"), User,
             QStringLiteral("--oauth2"), QStringLiteral("--transcript"),
             home.filePath(QStringLiteral("work/transcript.txt")), QStringLiteral("message.json")});
    }

    // The file store's location under XDG_CONFIG_HOME, as environment() sets it.
    QString tokenFile() const {
        return home.filePath(QStringLiteral("config/Trevannic/oauth2-tokens.json"));
    }

    // No access token anywhere in the program's world or its output; the
    // refresh tokens only in the token file.
    void expectNoTokenLeaks(const AuthServer &auth) {
        // Walks every file under home, hidden ones included, keeping the token file apart. Every
        // token the server issued must be absent from all program output and from every other
        // file, and access tokens from the token file as well. The ASSERT keeps the check from
        // passing vacuously when nothing was issued.
        QByteArray world;
        QByteArray tokenFileBytes;
        QDirIterator it(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path == tokenFile())
                tokenFileBytes = TestEnv::readFile(path);
            else
                world += TestEnv::readFile(path);
        }
        const QByteArrayList issued = auth.issued();
        ASSERT_FALSE(issued.isEmpty());
        for (const QByteArray &token : issued) {
            EXPECT_FALSE(outputs.contains(token)) << "printed: " << token.toStdString();
            EXPECT_FALSE(world.contains(token)) << "written: " << token.toStdString();
            if (token.startsWith("at-")) {
                EXPECT_FALSE(tokenFileBytes.contains(token));
            }
        }
    }

    static inline std::unique_ptr<QTemporaryDir> certs;
    static inline const QString User = QStringLiteral("user@example.com");
    QTemporaryDir home;
    NetTest::AiosmtpdStore smtp;
    // Accumulates the stdout and stderr of every cli() run in the test.
    QByteArray outputs;
};

TEST_F(OAuthCommandLine, BrowserSignInThenSendWithTheKeptToken) {
    AuthServer auth;
    ASSERT_TRUE(auth.start());
    ASSERT_TRUE(startSmtp(auth));
    const Run login = browserLogin(auth);
    ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
    EXPECT_TRUE(login.out.contains("Signed in as user@example.com\n"));
    EXPECT_TRUE(login.out.contains("oauth2-tokens.json (readable by you only)"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenFile()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const Run sent = send();
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString() << sent.out.toStdString();
    EXPECT_TRUE(sent.out.contains("OnMailSent\n"));
    EXPECT_EQ(smtp.messageFiles().size(), 1);
    // The access token from the login is not kept: sending fetched a fresh one through the refresh
    // token.
    EXPECT_EQ(auth.grants(), (QByteArrayList{"authorization_code", "refresh_token"}));
    const QByteArray transcript =
        TestEnv::readFile(home.filePath(QStringLiteral("work/transcript.txt")));
    // The transcript masks the XOAUTH2 credential.
    EXPECT_TRUE(transcript.contains("AUTH XOAUTH2 ****")) << transcript.toStdString();
    expectNoTokenLeaks(auth);
}

TEST_F(OAuthCommandLine, DeviceSignInShowsTheCodeAndWaitsForApproval) {
    AuthServer auth;
    ASSERT_TRUE(auth.start());
    ASSERT_TRUE(startSmtp(auth));
    // Waits for "Code: " rather than "Open: ", and approves by appending the code to the
    // verification page.
    const Run login = cli(
        loginArgs(auth) + QStringList{QStringLiteral("--device")},
        [](const QByteArray &out) {
            const QString code = LineAfter(out, "Code: ");
            EXPECT_FALSE(code.isEmpty());
            EXPECT_TRUE(Browse(LineAfter(out, "Open: ") + QStringLiteral("?user_code=") + code));
        },
        "Code: ");
    ASSERT_EQ(login.exitCode, 0) << login.err.toStdString();
    EXPECT_TRUE(login.out.contains("Signed in as user@example.com\n"));
    const Run sent = send();
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    EXPECT_EQ(smtp.messageFiles().size(), 1);
    expectNoTokenLeaks(auth);
}

TEST_F(OAuthCommandLine, TokenTheServerCallsStaleIsRenewedOnceAndTheMessageGoes) {
    AuthServer auth;
    // With --stale-first-refresh, the expectations require two AUTH attempts and two refreshes for
    // one delivered message, so the renewal happens exactly once.
    ASSERT_TRUE(auth.start({QStringLiteral("--stale-first-refresh")}));
    ASSERT_TRUE(startSmtp(auth));
    ASSERT_EQ(browserLogin(auth).exitCode, 0);
    const Run sent = send();
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString() << sent.out.toStdString();
    EXPECT_EQ(smtp.messageFiles().size(), 1);
    EXPECT_EQ(auth.grants(),
              (QByteArrayList{"authorization_code", "refresh_token", "refresh_token"}));
    const QByteArray transcript =
        TestEnv::readFile(home.filePath(QStringLiteral("work/transcript.txt")));
    EXPECT_EQ(transcript.count("AUTH XOAUTH2 ****"), 2) << transcript.toStdString();
    expectNoTokenLeaks(auth);
}

TEST_F(OAuthCommandLine, RefusedSignInKeepsNothing) {
    const struct {
        const char *option;
        const char *reason;
    } cases[] = {
        {"--deny", "The sign-in was refused: access_denied"},
        {"--wrong-state", "state mismatch"},
        {"--tamper-challenge", "PKCE verification failed"},
    };
    // Each case starts its own server, but home is shared across cases, so the token file must be
    // absent after every one of them.
    for (const auto &c : cases) {
        AuthServer auth;
        ASSERT_TRUE(auth.start({QString::fromLatin1(c.option)}));
        const Run login = browserLogin(auth);
        EXPECT_EQ(login.exitCode, 1) << c.option;
        EXPECT_TRUE(login.err.contains(c.reason)) << c.option << ": " << login.err.toStdString();
        EXPECT_FALSE(login.out.contains("Signed in")) << c.option;
        EXPECT_FALSE(QFile::exists(tokenFile())) << c.option;
    }
}

TEST_F(OAuthCommandLine, SignInWithoutAnswerTimesOut) {
    AuthServer auth;
    ASSERT_TRUE(auth.start());
    // No browser callback, so nobody answers and the two-second timeout must end the sign-in.
    const Run login =
        cli(loginArgs(auth) + QStringList{QStringLiteral("--timeout"), QStringLiteral("2")});
    EXPECT_EQ(login.exitCode, 1);
    EXPECT_TRUE(login.out.contains("Open: "));
    EXPECT_TRUE(login.err.contains("No answer within 2 seconds: the sign-in timed out"))
        << login.err.toStdString();
    EXPECT_FALSE(QFile::exists(tokenFile()));
}

TEST_F(OAuthCommandLine, AfterLogoutSendIsRefusedClearly) {
    AuthServer auth;
    ASSERT_TRUE(auth.start());
    ASSERT_TRUE(startSmtp(auth));
    ASSERT_EQ(browserLogin(auth).exitCode, 0);
    const Run logout = cli({QStringLiteral("logout"), QStringLiteral("--user"), User});
    EXPECT_EQ(logout.exitCode, 0);
    EXPECT_TRUE(logout.out.contains("Signed out user@example.com"));
    // The token file may still exist after logout, but it must hold no refresh token.
    EXPECT_FALSE(TestEnv::readFile(tokenFile()).contains("rt-"));
    const Run sent = send();
    EXPECT_EQ(sent.exitCode, 1);
    EXPECT_TRUE(sent.err.contains("user@example.com is not signed in: run posmeran-cli login"))
        << sent.err.toStdString();
    EXPECT_TRUE(smtp.messageFiles().isEmpty());
}

} // namespace
