// posmeran-cli login --user ADDRESS
//     (--provider google|microsoft | --auth-url URL --token-url URL
//      [--device-url URL]) --client-id ID [--client-secret S] [--scope S]
//     [--device] [--timeout SECONDS]
// posmeran-cli logout --user ADDRESS
//
// login prints "Open: URL" (and "Code: XXXX" for the device flow), waits
// for the answer (120 s unless --timeout), keeps the refresh token (see
// OAuth::TokenStore) and prints "Signed in as ADDRESS". No token is ever
// printed. Exit status 1 with the reason on stderr when the grant is
// refused, the answer is not this sign-in's, or time runs out.
#include "Commands.h"
#include "ConsoleOut.h"

#include "base/Convert.h"
#include "oauth/Providers.h"
#include "oauth/SignIn.h"
#include "oauth/TokenStore.h"

#include <QEventLoop>

#include <cstdio>

namespace {

// Writes the problem, then the usage text for that command, to stderr, and returns 1 so callers
// can pass it straight on as the exit status; any command other than "login" gets the logout
// usage.
int usage(const QString &command, const QString &problem) {
    err(QStringLiteral("posmeran-cli %1: %2").arg(command, problem));
    if (command == QLatin1String("login"))
        err(QStringLiteral("usage: posmeran-cli login --user ADDRESS (--provider google|microsoft "
                           "| --auth-url URL --token-url URL [--device-url URL]) --client-id ID "
                           "[--client-secret S] [--scope S] [--device] [--timeout SECONDS]"));
    else
        err(QStringLiteral("usage: posmeran-cli logout --user ADDRESS"));
    return 1;
}

// Options of the form "--name VALUE" or "--name=VALUE", and bare flags.
struct Options {
    // Keyed by the option name with its dashes; a repeated option keeps its last value because
    // insert replaces.
    QMap<QString, QString> values;
    // Holds the whole argument as given, so a flag is present only when typed exactly as in
    // flagNames.
    QSet<QString> flags;
};

// Splits each argument at its first '='; a name with no '=' takes the next argument as its value.
// For example ["--user", "a@b", "--device"] gives values["--user"] = "a@b" and flags {"--device"}.
// Throws EConvertError for a valued name at the end, and for any other argument, including
// positional ones and "--device=yes".
Options Parse(const QStringList &args, const QStringList &valued, const QStringList &flagNames) {
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // eq > 0 needs at least one character before the '=', so an argument starting with '=' is
        // looked up whole and ends up unknown.
        const QString name = eq > 0 ? arg.left(eq) : arg;
        if (valued.contains(name)) {
            if (eq > 0)
                o.values.insert(name, arg.mid(eq + 1));
            else if (i + 1 < args.size())
                o.values.insert(name, args.at(++i));
            else
                throw EConvertError(QStringLiteral("%1 needs a value").arg(name));
        } else if (flagNames.contains(arg)) {
            o.flags.insert(arg);
        } else {
            throw EConvertError(QStringLiteral("unknown argument %1").arg(arg));
        }
    }
    return o;
}

} // namespace

// Checks the options in turn, runs the sign-in inside a local event loop until it either succeeds
// or fails, then saves the grant. Returns 1 on any usage error or failure and 0 on success.
int runLogin(const QStringList &args) {
    const QString login = QStringLiteral("login");
    Options o;
    try {
        o = Parse(args,
                  {QStringLiteral("--user"), QStringLiteral("--provider"),
                   QStringLiteral("--auth-url"), QStringLiteral("--token-url"),
                   QStringLiteral("--device-url"), QStringLiteral("--client-id"),
                   QStringLiteral("--client-secret"), QStringLiteral("--scope"),
                   QStringLiteral("--timeout")},
                  {QStringLiteral("--device")});
    } catch (const Exception &e) {
        return usage(login, e.message());
    }
    const QString user = o.values.value(QStringLiteral("--user"));
    if (user.isEmpty())
        return usage(login, QStringLiteral("--user is required"));
    OAuth::Endpoints endpoints;
    const QString provider = o.values.value(QStringLiteral("--provider"));
    if (!provider.isEmpty()) {
        const auto preset = OAuth::PresetEndpoints(provider);
        // An unknown provider name yields no preset; with a preset, --auth-url, --token-url and
        // --device-url are ignored.
        if (!preset)
            return usage(login, QStringLiteral("--provider takes google or microsoft"));
        endpoints = *preset;
    } else {
        endpoints.authorization = QUrl(o.values.value(QStringLiteral("--auth-url")));
        endpoints.token = QUrl(o.values.value(QStringLiteral("--token-url")));
        endpoints.device = QUrl(o.values.value(QStringLiteral("--device-url")));
        // A token URL is required, plus at least one of the authorization or device URLs.
        if (endpoints.token.isEmpty() ||
            (endpoints.authorization.isEmpty() && endpoints.device.isEmpty()))
            return usage(login, QStringLiteral("give --provider, or --auth-url and --token-url"));
    }
    endpoints.clientId = o.values.value(QStringLiteral("--client-id"));
    endpoints.clientSecret = o.values.value(QStringLiteral("--client-secret"));
    // Checked with contains so a preset's scope is replaced only when --scope is given, even as
    // "--scope=" with an empty value.
    if (o.values.contains(QStringLiteral("--scope")))
        endpoints.scope = o.values.value(QStringLiteral("--scope"));
    if (endpoints.clientId.isEmpty())
        return usage(login, QStringLiteral("--client-id is required"));
    int timeOut = 120;
    try {
        if (o.values.contains(QStringLiteral("--timeout")))
            timeOut = StrToInt(o.values.value(QStringLiteral("--timeout")));
    } catch (const Exception &e) {
        return usage(login, e.message());
    }
    const bool device = o.flags.contains(QStringLiteral("--device"));
    // With --provider, the device URL can come from the preset.
    if (device && endpoints.device.isEmpty())
        return usage(login, QStringLiteral("--device needs --device-url"));

    OAuth::SignIn signIn(endpoints);
    signIn.setTimeOut(timeOut);
    // Only prints the URL for the user to open; nothing is launched from here.
    signIn.OpenBrowser = [](const QUrl &url) {
        out(QStringLiteral("Open: ") + url.toString(QUrl::FullyEncoded));
    };
    signIn.ShowCode = [](const QUrl &url, const QString &code) {
        out(QStringLiteral("Open: ") + url.toString(QUrl::FullyEncoded));
        out(QStringLiteral("Code: ") + code);
    };
    QEventLoop loop;
    QString failure;
    OAuth::Tokens tokens;
    // Both handlers are connected before the start call and quit the loop, so exec below returns
    // after either the first success or the first failure.
    QObject::connect(&signIn, &OAuth::SignIn::succeeded, &loop, [&](const OAuth::Tokens &t) {
        tokens = t;
        loop.quit();
    });
    QObject::connect(&signIn, &OAuth::SignIn::failed, &loop, [&](const QString &reason) {
        failure = reason;
        loop.quit();
    });
    try {
        if (device)
            signIn.StartDevice();
        else
            signIn.StartBrowser();
        loop.exec();
        // A failure is recognised by a non-empty reason; when no reason was recorded, the tokens
        // from succeeded are used.
        if (!failure.isEmpty()) {
            err(QStringLiteral("posmeran-cli login: ") + failure);
            return 1;
        }
        OAuth::TokenStore store;
        // Only the refresh token is kept, in a grant built from the user and the endpoints; Save
        // can throw, which ends in exit status 1.
        store.Save(OAuth::GrantFor(user, endpoints, tokens.refresh));
        out(QStringLiteral("Signed in as ") + user);
        out(QStringLiteral("The sign-in is kept in ") + store.Where());
    } catch (const Exception &e) {
        err(QStringLiteral("posmeran-cli login: ") + e.message());
        return 1;
    }
    return 0;
}

int runLogout(const QStringList &args) {
    const QString logout = QStringLiteral("logout");
    Options o;
    try {
        o = Parse(args, {QStringLiteral("--user")}, {});
    } catch (const Exception &e) {
        return usage(logout, e.message());
    }
    const QString user = o.values.value(QStringLiteral("--user"));
    if (user.isEmpty())
        return usage(logout, QStringLiteral("--user is required"));
    try {
        OAuth::TokenStore store;
        // Forget reports whether a sign-in was kept for the user; either way the exit status is 0,
        // and only a thrown error gives 1.
        if (store.Forget(user))
            out(QStringLiteral("Signed out %1").arg(user));
        else
            out(QStringLiteral("%1 was not signed in").arg(user));
    } catch (const Exception &e) {
        err(QStringLiteral("posmeran-cli logout: ") + e.message());
        return 1;
    }
    return 0;
}
