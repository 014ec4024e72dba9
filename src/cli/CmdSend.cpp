// posmeran-cli send --server HOST[:PORT] [--timeout SECONDS]
//     [--security none|starttls|ssl] [--user NAME] [--ca-file PEM]
//     [--oauth2] [--transcript FILE] MESSAGE.json...
// One SMTP session for all the messages; one line on stdout per client
// event and per server reply line, errors on stderr. Exit status 0 only
// when the server accepted every message. The password comes from
// POSMERAN_SMTP_PASSWORD, an OAuth 2 access token from
// POSMERAN_SMTP_OAUTH2_TOKEN; neither is ever printed. With --oauth2 the
// access token comes from the sign-in of --user kept by "posmeran-cli
// login" (the environment variable still wins), renewed when the server
// calls it stale. --transcript writes the dialogue to FILE, credentials
// masked. Without --security
// and --user the plain HELO dialogue is spoken; with either, EHLO, and the
// offered extensions are printed after it.
#include "Commands.h"
#include "ConsoleOut.h"
#include "MessageJson.h"

#include "base/Convert.h"
#include "base/Exceptions.h"
#include "mail/message/Message.h"
#include "net/Smtp.h"
#include "oauth/AccessToken.h"
#include "oauth/TokenStore.h"

#include <QStringList>

#include <cstdio>
#include <memory>

namespace {

// Prints the problem and the usage line on stderr and returns exit status 1, so every caller can
// simply end with return usage(...).
int usage(const QString &problem) {
    err(QStringLiteral("posmeran-cli send: %1").arg(problem));
    err(QStringLiteral("usage: posmeran-cli send --server HOST[:PORT] [--timeout SECONDS] "
                       "[--security none|starttls|ssl] [--user NAME] [--ca-file PEM] [--oauth2] "
                       "[--transcript FILE] MESSAGE.json..."));
    return 1;
}

// Ties each TmsSMTP event to one stdout line. An event with no data prints just its name. Errors,
// progress, rejected addresses and extensions add their details, and only the server's reply lines
// are echoed, prefixed "S: ".
void ShowEvents(TmsSMTP &smtp) {
    // Builds one handler per event name. The name is a string literal, so the captured pointer
    // stays valid for the whole run.
    const auto notify = [](const char *name) {
        return [name](QObject *) { out(QString::fromLatin1(name)); };
    };
    smtp.OnOpen = notify("OnOpen");
    smtp.OnClosing = notify("OnClosing");
    smtp.OnClosed = notify("OnClosed");
    smtp.OnCancel = notify("OnCancel");
    smtp.OnPrepare = notify("OnPrepare");
    smtp.OnSending = notify("OnSending");
    smtp.OnMailSent = notify("OnMailSent");
    smtp.OnError = [](QObject *, QString &msg) { out(QStringLiteral("OnError ") + msg); };
    smtp.OnProgress = [](QObject *, int perc, int transferred) {
        out(QStringLiteral("OnProgress %1 %2").arg(perc).arg(transferred));
    };
    // The bool reference is left untouched, so this handler only reports the rejection, as
    // "OnAddressRejected <address> reply".
    smtp.OnAddressRejected = [](QObject *, const QByteArray &address, const QByteArray &reply,
                                bool &) {
        out(QStringLiteral("OnAddressRejected <%1> %2")
                .arg(QString::fromUtf8(address), QString::fromUtf8(reply)));
    };
    // Captures smtp by reference, which holds because smtp lives in runSend for as long as its
    // handlers can fire. The keywords of Extensions() are joined with single spaces.
    smtp.OnExtensions = [&smtp](QObject *) {
        QStringList keywords;
        for (const Smtp::Extension &extension : smtp.Extensions())
            keywords << QString::fromUtf8(extension.keyword);
        out(QStringLiteral("EHLO extensions: ") + keywords.join(QLatin1Char(' ')));
    };
    // Lines the client sends (sent true) are not printed, so nothing the client writes,
    // credentials included, reaches stdout.
    smtp.OnLine = [](QObject *, bool sent, const QByteArray &line) {
        if (!sent)
            out(QStringLiteral("S: ") + QString::fromUtf8(line));
    };
}

} // namespace

// Reads the options and, when needed, sets up an OAuth 2 token source. It then opens one SMTP
// session, sends each message file in turn through a single reused TmsMessage, and returns 1 if
// the options, the connection, any message or the final disconnect failed.
int runSend(const QStringList &args) {
    QString server;
    int timeOut = 60;
    QStringList files;
    TmsSecurity security = TmsSecurity::None;
    bool securityGiven = false;
    QString user;
    QString caFile;
    QString transcript;
    bool oauth2 = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        QString value;
        // Matches an option given either as "--name value", consuming the next argument by
        // advancing i, or as "--name=value". For example, --timeout=30 and --timeout 30 both set
        // value to "30". A bare --name as the last argument throws.
        const auto option = [&](const QString &name) {
            if (arg == name) {
                if (i + 1 >= args.size())
                    throw EConvertError(QStringLiteral("%1 needs a value").arg(name));
                value = args.at(++i);
                return true;
            }
            if (arg.startsWith(name + QLatin1Char('='))) {
                value = arg.mid(name.size() + 1);
                return true;
            }
            return false;
        };
        // Any Exception raised while reading an option, such as a missing value, ends as a usage
        // message through the catch below.
        try {
            if (option(QStringLiteral("--server"))) {
                server = value;
            } else if (option(QStringLiteral("--timeout"))) {
                timeOut = StrToInt(value);
            } else if (option(QStringLiteral("--security"))) {
                // Recorded apart from security because even --security none switches the session
                // to EHLO (see setEsmtp below).
                securityGiven = true;
                if (value == QLatin1String("none"))
                    security = TmsSecurity::None;
                else if (value == QLatin1String("starttls"))
                    security = TmsSecurity::StartTls;
                else if (value == QLatin1String("ssl"))
                    security = TmsSecurity::Ssl;
                else
                    return usage(QStringLiteral("--security takes none, starttls or ssl"));
            } else if (option(QStringLiteral("--user"))) {
                user = value;
            } else if (option(QStringLiteral("--ca-file"))) {
                caFile = value;
            } else if (option(QStringLiteral("--transcript"))) {
                transcript = value;
            } else if (arg == QLatin1String("--oauth2")) {
                oauth2 = true;
            } else if (arg.startsWith(QLatin1String("--"))) {
                return usage(QStringLiteral("unknown option %1").arg(arg));
            } else {
                files.append(arg);
            }
        } catch (const Exception &e) {
            return usage(e.message());
        }
    }
    if (server.isEmpty())
        return usage(QStringLiteral("--server is required"));
    if (files.isEmpty())
        return usage(QStringLiteral("no message file given"));
    if (oauth2 && user.isEmpty())
        return usage(QStringLiteral("--oauth2 needs --user"));

    // A token in the environment wins: when it is set, the stored sign-in is not read and no
    // renewing token source is installed.
    const QByteArray fixedToken = qgetenv("POSMERAN_SMTP_OAUTH2_TOKEN");
    std::unique_ptr<OAuth::AccessToken> accessToken;
    std::unique_ptr<OAuth::TokenStore> store;
    // The sign-in kept by login is loaded here. A user with no stored grant ends the command
    // before any connection is made.
    if (oauth2 && fixedToken.isEmpty()) {
        try {
            store = std::make_unique<OAuth::TokenStore>();
            const auto grant = store->Load(user);
            if (!grant) {
                err(QStringLiteral("posmeran-cli send: %1 is not signed in: run posmeran-cli "
                                   "login --user %1 first")
                        .arg(user));
                return 1;
            }
            accessToken = std::make_unique<OAuth::AccessToken>(*grant);
            accessToken->TimeOut = timeOut;
            // Saves each renewed grant back to the store, so later runs start from the refreshed
            // sign-in. store and accessToken are declared before smtp, so they outlive every call
            // made through it.
            accessToken->OnGrantChanged = [&store](const OAuth::Grant &changed) {
                store->Save(changed);
            };
        } catch (const Exception &e) {
            err(QStringLiteral("posmeran-cli send: ") + e.message());
            return 1;
        }
    }

    TmsSMTP smtp;
    TmsMessage message;
    smtp.setMailMessage(&message);
    smtp.setServer(server);
    smtp.setTimeOut(timeOut);
    // EHLO is used when --security was given or a user name is set; otherwise the session speaks
    // the plain HELO dialogue.
    smtp.setEsmtp(securityGiven || !user.isEmpty());
    smtp.setSecurity(security);
    // RFC 8314 3.3: implicit TLS has its own port.
    smtp.setDefaultPort(security == TmsSecurity::Ssl ? 465 : 25);
    smtp.setCaFile(caFile);
    smtp.setUserName(user.toUtf8());
    // An unset variable gives an empty password. The value goes only to smtp, never to out or err.
    smtp.setPassword(qgetenv("POSMERAN_SMTP_PASSWORD"));
    smtp.setOAuth2Token(fixedToken);
    // The token source is installed only when the stored sign-in is used. Its bool is passed
    // straight to Get, asking for a renewed token when true.
    if (accessToken)
        smtp.OAuth2TokenSource = [&accessToken](bool refresh) { return accessToken->Get(refresh); };
    smtp.setTraceFileName(transcript);
    ShowEvents(smtp);
    try {
        smtp.setWinsockLoaded(true);
        smtp.Connect();
    } catch (const Exception &e) {
        err(e.message());
        // When the connection fails, the session is closed and 1 returned before any message file
        // is read.
        smtp.Close();
        return 1;
    }

    bool failed = false;
    // Each file overwrites the one message object, since MessageFromJson clears it first. A bad
    // file or a refused send is reported and marks the run failed, but the remaining files are
    // still tried on the same session.
    for (const QString &file : std::as_const(files)) {
        try {
            ReadMessageJsonFile(file, message);
            smtp.Send();
        } catch (const Exception &e) {
            err(QStringLiteral("%1: %2").arg(file, e.message()));
            failed = true;
        }
    }
    // A failing Disconnect still sets a failing exit status even when every message was accepted.
    // Close runs in every case after it.
    try {
        smtp.Disconnect();
    } catch (const Exception &e) {
        err(e.message());
        failed = true;
    }
    smtp.Close();
    return failed ? 1 : 0;
}
