// The extended dialogue against aiosmtpd with certificates of a throwaway
// authority made for the run: STARTTLS and implicit TLS, the certificate
// checks, the logins, the EHLO refusal, forged bytes after STARTTLS,
// pipelining, SIZE and SMTPUTF8.
#include "NetTestSupport.h"

#include "mail/MailExceptions.h"
#include "mail/message/Message.h"
#include "net/NetExceptions.h"
#include "net/Smtp.h"

#include "utils/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>

using namespace NetTest;

namespace {

// Each test gets a fresh guard, server, message and client. The certificate folder is made once
// per suite and shared by every test.
class SmtpExtended : public ::testing::Test {
protected:
    // Runs make_test_certs.py into a temporary folder. A failed ASSERT here fails the suite's
    // setup.
    static void SetUpTestSuite() {
        certs = std::make_unique<QTemporaryDir>();
        QProcess make;
        make.start(
            TestEnv::pythonPath(),
            {TestEnv::testSourceDir() + QStringLiteral("/net/make_test_certs.py"), certs->path()});
        ASSERT_TRUE(make.waitForFinished(30000));
        ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
    }
    // Resetting the pointer deletes the temporary folder together with the certificates.
    static void TearDownTestSuite() { certs.reset(); }
    static QString Cert(const QString &name) { return certs->filePath(name); }
    // For example, Tls("expired") gives "--cert <dir>/expired.pem --key <dir>/expired.key".
    static QStringList Tls(const QString &which = QStringLiteral("server")) {
        return {QStringLiteral("--cert"), Cert(which + ".pem"), QStringLiteral("--key"),
                Cert(which + ".key")};
    }
    // These are the credentials aiosmtpd accepts. The cases pass "wrong" or a "stale" token to
    // provoke refusals.
    static QStringList Auth() {
        return {QStringLiteral("--user"), QStringLiteral("user"), QStringLiteral("--password"),
                QStringLiteral("secret")};
    }

    void SetUp() override {
        smtp.setWinsockLoaded(true);
        smtp.setMailMessage(&message);
        smtp.setTimeOut(10);
        // Sent and received lines go to separate lists, so tests can index the client's commands
        // directly.
        smtp.OnLine = [this](QObject *, bool sent, const QByteArray &line) {
            (sent ? this->sent : this->received).append(QString::fromUtf8(line));
        };
        FillMessage(message, {"a@example.com"});
    }

    QString ConnectAndSend() {
        return Outcome([&] {
            smtp.Connect();
            smtp.Send();
            smtp.Disconnect();
        });
    }

    inline static std::unique_ptr<QTemporaryDir> certs;
    // Members are built in declaration order, so the guard exists before the client and is
    // destroyed after it. The lookup hooks therefore cover the client's whole life.
    LookupGuard lookups;
    AiosmtpdStore server;
    TmsMessage message;
    TmsSMTP smtp;
    QStringList sent;
    QStringList received;
};

// How each server set-up and client setting ends. An empty error means the
// message is delivered.
TEST_F(SmtpExtended, SecurityAndLogin) {
    // The same text is expected for STARTTLS and for implicit TLS when no CA file is given.
    const QString unknown = QStringLiteral(
        "ESocketError: TLS: the server's certificate was issued by an unknown authority (unable "
        "to get local issuer certificate)");
    const struct Case {
        const char *name;
        QStringList serverOptions;
        TmsSecurity security;
        bool caFile;
        QByteArray user;
        QByteArray password;
        QByteArray token;
        QString outcome;
        // Each entry is a wildcard pattern anchored to the whole line. "EHLO *" matches any EHLO
        // argument, "****" matches any hidden credential, and "" matches only an empty line.
        QStringList sentBeforeFailure; // commands sent, checked when not delivered
        QString host = QStringLiteral("localhost");
    } cases[] = {
        {"StartTlsDelivers", Tls(), TmsSecurity::StartTls, true, "", "", "", "ok", {}},
        {"StartTlsByAddressDelivers",
         Tls(),
         TmsSecurity::StartTls,
         true,
         "",
         "",
         "",
         "ok",
         {},
         QStringLiteral("127.0.0.1")},
        {"ImplicitTlsDelivers",
         Tls() << "--implicit",
         TmsSecurity::Ssl,
         true,
         "",
         "",
         "",
         "ok",
         {}},
        {"UnknownAuthority",
         Tls(),
         TmsSecurity::StartTls,
         false,
         "",
         "",
         "",
         unknown,
         {"EHLO *", "STARTTLS"}},
        {"UnknownAuthorityImplicit",
         Tls() << "--implicit",
         TmsSecurity::Ssl,
         false,
         "",
         "",
         "",
         unknown,
         {}},
        {"Expired",
         Tls("expired"),
         TmsSecurity::StartTls,
         true,
         "",
         "",
         "",
         "ESocketError: TLS: the server's certificate has expired",
         {"EHLO *", "STARTTLS"}},
        {"WrongHost",
         Tls("wronghost"),
         TmsSecurity::StartTls,
         true,
         "",
         "",
         "",
         "ESocketError: TLS: the server's certificate is not for host localhost",
         {"EHLO *", "STARTTLS"}},
        {"WrongAddress",
         Tls("wronghost") << "--implicit",
         TmsSecurity::Ssl,
         true,
         "",
         "",
         "",
         "ESocketError: TLS: the server's certificate is not for host 127.0.0.1",
         {},
         QStringLiteral("127.0.0.1")},
        {"NoStartTlsOffered",
         {},
         TmsSecurity::StartTls,
         true,
         "",
         "",
         "",
         "ESocketError: The server does not offer STARTTLS",
         {"EHLO *"}},
        {"PlainLogin", Tls() + Auth(), TmsSecurity::StartTls, true, "user", "secret", "", "ok", {}},
        {"PlainLoginWrongPassword",
         Tls() + Auth(),
         TmsSecurity::StartTls,
         true,
         "user",
         "wrong",
         "",
         "EServerError: 535 5.7.8 Authentication credentials invalid",
         {"EHLO *", "STARTTLS", "EHLO *", "AUTH PLAIN ****"}},
        {"LoginLogin",
         Tls() + Auth() << "--mechanisms"
                        << "LOGIN"
                        << "--implicit",
         TmsSecurity::Ssl,
         true,
         "user",
         "secret",
         "",
         "ok",
         {}},
        {"LoginLoginWrongPassword",
         Tls() + Auth() << "--mechanisms"
                        << "LOGIN",
         TmsSecurity::StartTls,
         true,
         "user",
         "wrong",
         "",
         "EServerError: 535 5.7.8 Authentication credentials invalid",
         {"EHLO *", "STARTTLS", "EHLO *", "AUTH LOGIN", "dXNlcg==", "****"}},
        {"OAuth2",
         Tls() + Auth(),
         TmsSecurity::StartTls,
         true,
         "user",
         "",
         "token-secret",
         "ok",
         {}},
        {"OAuth2Refused",
         Tls() + Auth(),
         TmsSecurity::StartTls,
         true,
         "user",
         "",
         "stale",
         "EServerError: 535 5.7.8 Username and Password not accepted",
         {"EHLO *", "STARTTLS", "EHLO *", "AUTH XOAUTH2 ****", ""}},
        {"LoginNeedsEncryption",
         Auth() << "--auth-plaintext",
         TmsSecurity::None,
         true,
         "user",
         "secret",
         "",
         "ESocketError: The user name and password go only over an encrypted connection: "
         "choose STARTTLS or SSL/TLS",
         {"EHLO *"}},
        {"AuthRequiredButNoUser",
         Tls() << "--auth-required",
         TmsSecurity::StartTls,
         true,
         "",
         "",
         "",
         "EServerError: 530 5.7.0 Authentication required",
         {"EHLO *", "STARTTLS", "EHLO *", "MAIL FROM:<sender@example.com>"}},
        {"EhloRefusedHeloFallback",
         QStringList{"--refuse-ehlo"},
         TmsSecurity::None,
         true,
         "",
         "",
         "",
         "ok",
         {}},
        {"EhloRefusedNoPlainTextFallback",
         Tls() << "--refuse-ehlo",
         TmsSecurity::StartTls,
         true,
         "",
         "",
         "",
         "ESocketError: The server does not offer STARTTLS (it refused EHLO: 502 5.5.1 EHLO not "
         "implemented here)",
         {"EHLO *"}},
        {"ForgedBytesAfterStartTlsAreDropped",
         Tls() + Auth() << "--inject-after-starttls",
         TmsSecurity::StartTls,
         true,
         "user",
         "secret",
         "",
         "ok",
         {}},
    };
    // Each case gets its own server and client, so no connection or extension state carries over
    // between cases. Only the fixture's message is shared.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AiosmtpdStore store;
        ASSERT_TRUE(store.start(c.serverOptions));
        TmsSMTP client;
        client.setWinsockLoaded(true);
        client.setMailMessage(&message);
        client.setTimeOut(10);
        client.setEsmtp(true);
        client.setServer(c.host + QStringLiteral(":%1").arg(store.port()));
        client.setSecurity(c.security);
        // Leaving out the CA file is what produces the unknown-authority outcome.
        if (c.caFile)
            client.setCaFile(Cert(QStringLiteral("ca.pem")));
        client.setUserName(c.user);
        client.setPassword(c.password);
        client.setOAuth2Token(c.token);
        QStringList lines;
        QStringList errors;
        // The "C: " and "S: " prefixes make the transcript printed on failure readable. The
        // commands are picked back out of it below.
        client.OnLine = [&](QObject *, bool isSent, const QByteArray &line) {
            lines.append((isSent ? "C: " : "S: ") + QString::fromUtf8(line));
        };
        client.OnError = [&](QObject *, QString &msg) { errors.append(msg); };
        const QString outcome = Outcome([&] {
            client.Connect();
            client.Send();
            client.Disconnect();
        });
        // Close runs even after the call threw, so a failed case leaves no open connection behind.
        client.Close();
        EXPECT_EQ(outcome, c.outcome) << lines.join('\n').toStdString();
        // Stopping the server first means it has finished with its folder before the files are
        // counted.
        store.stop();
        const int delivered = int(store.messageFiles().size());
        QStringList commands;
        // std::as_const keeps the range-for from detaching the list, which Qt containers do on
        // non-const access.
        for (const QString &line : std::as_const(lines))
            if (line.startsWith("C: "))
                commands.append(line.mid(3));
        // A delivered message must be exactly one file, with no OnError and no forged or
        // credential text in the transcript.
        if (c.outcome == "ok") {
            EXPECT_EQ(delivered, 1);
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            // The forged reply never passes for the server's.
            EXPECT_FALSE(lines.join('\n').contains("FORGED"));
            // No password or token ever reaches the transcript.
            EXPECT_FALSE(lines.join('\n').contains(QByteArray("secret").toBase64()));
        } else {
            EXPECT_EQ(delivered, 0);
            // This is an ASSERT inside the loop, so a count mismatch ends the whole test and skips
            // the remaining cases.
            ASSERT_EQ(commands.size(), c.sentBeforeFailure.size())
                << commands.join('\n').toStdString();
            for (qsizetype i = 0; i < commands.size(); ++i)
                EXPECT_TRUE(QRegularExpression(QRegularExpression::wildcardToRegularExpression(
                                                   c.sentBeforeFailure.at(i)))
                                .match(commands.at(i))
                                .hasMatch())
                    << commands.at(i).toStdString();
            // Socket failures and refused logins reach OnError; other
            // refusals are the exception alone, as ever.
            const bool viaOnError = outcome.startsWith("ESocketError") ||
                                    QByteArray(c.name).contains("Password") ||
                                    QByteArray(c.name).contains("OAuth2Refused");
            // The cases are chosen by name. PlainLoginWrongPassword and LoginLoginWrongPassword
            // contain "Password", and OAuth2Refused is named directly. AuthRequiredButNoUser is
            // neither a socket error nor listed, so it must produce no OnError line.
            EXPECT_EQ(errors.size(), viaOnError ? 1 : 0) << errors.join('\n').toStdString();
        }
    }
}

// A token source is asked again, once, when the server refuses its token;
// a fixed token (the environment's) wins over the source.
TEST_F(SmtpExtended, OAuth2TokenSourceIsRenewedOnceOnRefusal) {
    // calls records the refresh flag of each request to the source. For StaleThenFresh, the first
    // request (false) gets "stale" and is refused, and the second (true) gets "token-secret", so
    // two AUTH commands are sent. StaleTwice never asks a third time. FixedTokenWins never asks at
    // all.
    const struct {
        const char *name;
        QByteArray fixed;
        QByteArrayList given; // what the source hands out, call by call
        QString outcome;
        QList<bool> calls;
        int authCommands;
    } cases[] = {
        {"StaleThenFresh", "", {"stale", "token-secret"}, "ok", {false, true}, 2},
        {"StaleTwice",
         "",
         {"stale", "stale", "token-secret"},
         "EServerError: 535 5.7.8 Username and Password not accepted",
         {false, true},
         2},
        {"FixedTokenWins", "token-secret", {"stale"}, "ok", {}, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AiosmtpdStore store;
        ASSERT_TRUE(store.start(Tls() + Auth()));
        TmsSMTP client;
        client.setWinsockLoaded(true);
        client.setMailMessage(&message);
        client.setTimeOut(10);
        client.setServer(store.address());
        client.setSecurity(TmsSecurity::StartTls);
        client.setCaFile(Cert(QStringLiteral("ca.pem")));
        client.setUserName("user");
        client.setOAuth2Token(c.fixed);
        QList<bool> calls;
        client.OAuth2TokenSource = [&](bool refresh) {
            calls.append(refresh);
            // value() returns an empty array once the source is asked more often than the case
            // provides values.
            return c.given.value(calls.size() - 1);
        };
        int authCommands = 0;
        // Only XOAUTH2 attempts are counted, each initial AUTH command once.
        client.OnLine = [&](QObject *, bool isSent, const QByteArray &line) {
            if (isSent && line.startsWith("AUTH XOAUTH2"))
                ++authCommands;
        };
        const QString outcome = Outcome([&] {
            client.Connect();
            client.Send();
            client.Disconnect();
        });
        client.Close();
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(authCommands, c.authCommands);
    }
}

TEST_F(SmtpExtended, RefusedRecipientWhilePipelinedAbandonsTheMessageAndReconnects) {
    ASSERT_TRUE(server.start({"--pipelining"}));
    smtp.setEsmtp(true);
    smtp.setServer(server.address());
    QStringList events;
    smtp.OnOpen = [&](QObject *) { events << "OnOpen"; };
    smtp.OnClosed = [&](QObject *) { events << "OnClosed"; };
    smtp.OnAddressRejected = [&](QObject *, const QByteArray &address, const QByteArray &reply,
                                 bool &) {
        events << "OnAddressRejected " + QString::fromUtf8(address + " " + reply);
    };
    // Connecting before the message is filled means the first line in sent is from Connect, which
    // the check below skips with mid(1).
    smtp.Connect();
    FillMessage(message, {"a@example.com", "refused@example.com", "c@example.com"});
    // The refusal of one recipient fails the whole message, even though the other two were
    // accepted.
    EXPECT_EQ(Outcome([&] { smtp.Send(); }), "EServerError: 550 5.1.1 No such user here");
    // One write held MAIL, the three RCPTs and DATA.
    EXPECT_EQ(sent.mid(1),
              QStringList({"MAIL FROM:<sender@example.com>", "RCPT TO:<a@example.com>",
                           "RCPT TO:<refused@example.com>", "RCPT TO:<c@example.com>", "DATA"}));
    FillMessage(message, {"b@example.com"});
    // The next Send succeeds. The events show it closed the abandoned connection and opened a new
    // one.
    EXPECT_EQ(Outcome([&] { smtp.Send(); }), "ok");
    smtp.Disconnect();
    EXPECT_EQ(events, QStringList({"OnOpen",
                                   "OnAddressRejected refused@example.com 550 5.1.1 No such user "
                                   "here",
                                   "OnClosed", "OnOpen", "OnClosed"}));
    server.stop();
    // The abandoned message reached nobody.
    const QStringList files = server.messageFiles();
    // Only the second message was stored. Its envelope file shares the .eml file's number, e.g.
    // 00001.eml and 00001.env.
    ASSERT_EQ(files.size(), 1);
    QFile envelope(QString(files.first()).replace(".eml", ".env"));
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    // The envelope holds the sender line followed by one line per recipient.
    EXPECT_EQ(envelope.readAll(), "sender@example.com\nb@example.com\n");
}

TEST_F(SmtpExtended, RefusedRecipientLetThroughWhilePipelined) {
    ASSERT_TRUE(server.start({"--pipelining"}));
    smtp.setEsmtp(true);
    smtp.setServer(server.address());
    // Setting proceed lets the message go on without the refused address.
    smtp.OnAddressRejected = [](QObject *, const QByteArray &, const QByteArray &, bool &proceed) {
        proceed = true;
    };
    FillMessage(message, {"a@example.com", "refused@example.com", "c@example.com"});
    EXPECT_EQ(ConnectAndSend(), "ok");
    server.stop();
    ASSERT_EQ(server.messageFiles().size(), 1);
    QFile envelope(QString(server.messageFiles().first()).replace(".eml", ".env"));
    ASSERT_TRUE(envelope.open(QIODevice::ReadOnly));
    // The refused address is missing, and the two accepted recipients got the message.
    EXPECT_EQ(envelope.readAll(), "sender@example.com\na@example.com\nc@example.com\n");
}

TEST_F(SmtpExtended, SizeLimitAndEnvelopeExtensions) {
    // The server advertises a 2000-byte limit and SMTPUTF8.
    ASSERT_TRUE(server.start({"--size", "2000", "--smtputf8"}));
    smtp.setEsmtp(true);
    smtp.setServer(server.address());
    smtp.Connect();

    // Too large for the server: refused before any command.
    FillMessage(message, {"a@example.com"}, QByteArrayList(100, QByteArray(40, 'x')));
    // The body is 100 lines of 40 bytes, about 4000 bytes before line ends, which is well over the
    // 2000-byte limit.
    const qsizetype before = sent.size();
    // The streamed Outcome call runs only when the check fails, to show the actual text.
    EXPECT_TRUE(Outcome([&] { smtp.Send(); }).startsWith("EMessageError: The message is "))
        << Outcome([&] { smtp.Send(); }).toStdString();
    EXPECT_EQ(sent.size(), before);

    // A UTF-8 address and 8-bit text: SMTPUTF8 and BODY=8BITMIME.
    FillMessage(message, {"jos\xc3\xa9@example.com"});
    // The literal is split so that "e" is not read as another hex digit of the \x9f escape.
    message.setBody({"Gr\xc3\xbc\xc3\x9f"
                     "e"});
    EXPECT_EQ(Outcome([&] { smtp.Send(); }), "ok");
    ASSERT_FALSE(sent.isEmpty());
    // The index assumes exactly three sent lines follow MAIL in this one-recipient transaction.
    const QString mail = sent.at(sent.size() - 4);
    // The SIZE value depends on the message, so only the parts around it are checked.
    EXPECT_TRUE(mail.startsWith("MAIL FROM:<sender@example.com> SIZE=")) << mail.toStdString();
    EXPECT_TRUE(mail.endsWith(" BODY=8BITMIME SMTPUTF8")) << mail.toStdString();
    smtp.Disconnect();
}

TEST_F(SmtpExtended, Utf8AddressWithoutSmtpUtf8IsAnErrorForThatMessage) {
    ASSERT_TRUE(server.start());
    smtp.setEsmtp(true);
    smtp.setServer(server.address());
    smtp.Connect();
    FillMessage(message, {"jos\xc3\xa9@example.com"});
    // The refusal concerns only that message. The same connection then carries the next one.
    EXPECT_EQ(Outcome([&] { smtp.Send(); }),
              QString::fromUtf8("EMessageError: The address jos\xc3\xa9@example.com needs "
                                "SMTPUTF8, which the server does not offer"));
    FillMessage(message, {"b@example.com"});
    EXPECT_EQ(Outcome([&] { smtp.Send(); }), "ok");
    smtp.Disconnect();
}

// The pipelined and the one-by-one dialogue hand smtp-sink the same bytes.
TEST_F(SmtpExtended, PipeliningDeliversTheSameBytesToSmtpSink) {
    // dumps[0] comes from a sink started with -P, so PIPELINING is not offered. dumps[1] comes
    // from a sink that offers it.
    QByteArray dumps[2];
    for (int offered = 0; offered < 2; ++offered) {
        SmtpSink sink;
        ASSERT_TRUE(sink.start(true, offered ? QStringList() : QStringList{"-P"}));
        TmsSMTP client;
        client.setWinsockLoaded(true);
        client.setMailMessage(&message);
        client.setEsmtp(true);
        client.setServer(sink.address());
        QStringList commands;
        client.OnLine = [&](QObject *, bool isSent, const QByteArray &line) {
            if (isSent)
                commands << QString::fromUtf8(line);
        };
        bool pipelined = false;
        // OnExtensions fires after EHLO, so this records whether the sink offered PIPELINING.
        client.OnExtensions = [&](QObject *) { pipelined = client.HasExtension("PIPELINING"); };
        client.Connect();
        EXPECT_EQ(pipelined, offered == 1);
        // Twenty messages, each with a line starting with a dot and a lone dot, make both
        // dialogues go through dot-stuffing many times.
        for (int i = 0; i < 20; ++i) {
            FillMessage(message, {"a@example.com", "b@example.com"},
                        {"Message " + QByteArray::number(i), ".leading dot", "."});
            message.setSubject("Number " + QByteArray::number(i));
            client.Send();
        }
        client.Disconnect();
        sink.stop();
        // Only the fields that differ from run to run go.
        QByteArray dump;
        // Lines starting with a tab or space are folded continuations of the dropped headers, such
        // as Received, and are removed with them.
        for (const QByteArray &line : sink.dump().split('\n'))
            if (!line.startsWith("Date:") && !line.startsWith("Message-ID:") &&
                !line.startsWith("X-Client-Addr:") && !line.startsWith("X-Client-Proto:") &&
                !line.startsWith("X-Helo-Args:") && !line.startsWith("Received:") &&
                !line.startsWith("\t") && !line.startsWith(" "))
                dump += line + '\n';
        dumps[offered] = dump;
    }
    // One X-Mail-Args line per message shows that all 20 transactions reached the dump before the
    // two dumps are compared.
    EXPECT_EQ(dumps[0].count("X-Mail-Args:"), 20);
    EXPECT_EQ(dumps[0], dumps[1]);
}

} // namespace

namespace {

// The command line: STARTTLS and a login, the password from the
// environment and never printed, the offered extensions after each EHLO.
TEST_F(SmtpExtended, CommandLineSendsOverStartTlsWithLogin) {
    ASSERT_TRUE(server.start(Tls() + Auth()));
    // The password comes only from the environment and is unset right after the run, so no later
    // test sees it.
    qputenv("POSMERAN_SMTP_PASSWORD", "secret");
    // The run has a 60-second limit and uses the messages folder as its working directory, so
    // dots.json resolves there.
    const auto sent =
        TestEnv::run(TestEnv::cliPath(),
                     {QStringLiteral("send"), QStringLiteral("--server"), server.address(),
                      QStringLiteral("--security"), QStringLiteral("starttls"),
                      QStringLiteral("--user"), QStringLiteral("user"), QStringLiteral("--ca-file"),
                      Cert(QStringLiteral("ca.pem")), QStringLiteral("dots.json")},
                     {}, 60000, TestEnv::testSourceDir() + QStringLiteral("/net/messages"));
    qunsetenv("POSMERAN_SMTP_PASSWORD");
    EXPECT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    // Before STARTTLS the server offers STARTTLS. After it, AUTH replaces STARTTLS in the list.
    EXPECT_TRUE(sent.out.contains("EHLO extensions: 8BITMIME STARTTLS HELP\n"))
        << sent.out.toStdString();
    EXPECT_TRUE(sent.out.contains("EHLO extensions: 8BITMIME AUTH HELP\n"));
    EXPECT_TRUE(sent.out.contains("OnMailSent\n"));
    EXPECT_FALSE(sent.out.contains("secret") || sent.err.contains("secret"));
    // The explicit length 12 keeps the embedded NUL bytes of the PLAIN credential "\0user\0secret"
    // before base64 encoding.
    EXPECT_FALSE(sent.out.contains(QByteArray("\0user\0secret", 12).toBase64()));

    // "tls" is not an accepted value, so the command line refuses it with exit code 1.
    const auto bad =
        TestEnv::run(TestEnv::cliPath(), {QStringLiteral("send"), QStringLiteral("--server"),
                                          server.address(), QStringLiteral("--security"),
                                          QStringLiteral("tls"), QStringLiteral("dots.json")});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_TRUE(bad.err.contains("--security takes none, starttls or ssl"));
}

} // namespace
