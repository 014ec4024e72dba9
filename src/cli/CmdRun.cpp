// posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test] [--strict]
//                  [--resume | --restart] [--journal PATH] [--per-minute N]
//                  [--per-hour N] [--per-day N] [--wait] [--at WHEN]
//                  [--ca-file PEM] [--failed-csv PATH]:
// opens the project without a window, as Open Project opens it, and hands
// the range to the send engine, with the account, the message settings and
// the limits of the user's settings. Stdout is the status log, stderr the
// error list, both as the Status page shows them. The check before the run
// prints one "Warning: ..." line per problem on stderr; with --strict any
// problem stops the run before anything is sent. A campaign whose journal
// holds records already sent (or maybe sent) runs only with --resume
// (skip them) or --restart (send all again). Flags win over the settings.
// --wait waits for the day's limit to free a message instead of stopping
// there (as the setting "Wait For Limits" does); --at starts sending at a
// local time, "YYYY-MM-DD HH:MM[:SS]" or "HH:MM" (the next such minute);
// --ca-file trusts the certificate authorities of a PEM file besides the
// system's (as the setting "CA File" does). Ctrl-C stops the run as the
// Stop button does, also while it waits.
#include "Commands.h"
#include "ConsoleOut.h"

#include "app/PasswordVault.h"
#include "app/SettingsKeys.h"
#include "app/SettingsStore.h"
#include "base/Convert.h"
#include "base/Exceptions.h"
#include "maillist/DataSet.h"
#include "net/Smtp.h"
#include "oauth/AccessToken.h"
#include "oauth/TokenStore.h"
#include "sendrun/Journal.h"
#include "sendrun/ProjectCampaign.h"
#include "sendrun/RunLog.h"
#include "sendrun/SendEngine.h"
#include "sendrun/SendTexts.h"
#include "sendrun/SmtpAccount.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString Usage = QStringLiteral(
    "usage: posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test] [--strict]\n"
    "                        [--resume | --restart] [--journal PATH] [--per-minute N]\n"
    "                        [--per-hour N] [--per-day N] [--wait] [--at WHEN]\n"
    "                        [--ca-file PEM] [--failed-csv PATH]\n"
    "  WHEN: \"YYYY-MM-DD HH:MM[:SS]\" or HH:MM, local time");

struct Options {
    QString project;
    std::optional<int> from, to;
    bool test = false;
    bool strict = false;
    ResumeChoice resume = ResumeChoice::Ask;
    QString journal;
    QString failedCsv;
    bool wait = false;
    QDateTime startAt; // invalid: at once
    QString caFile;    // null: the setting's
    // The limits given, in the Config page's boxes' order; null: not given.
    QStringList limits = QStringList(3);
};

// Returns the exit status of a usage error, or 0 when the arguments parse.
int parse(const QStringList &args, Options &o) {
    const QStringList limitFlags = {QStringLiteral("--per-minute"), QStringLiteral("--per-hour"),
                                    QStringLiteral("--per-day")};
    const auto number = [](const QString &flag, const QString &value, int least) {
        int n = 0;
        if (!TryStrToInt(value, n) || n < least) {
            err(QStringLiteral("posmeran-cli run: %1 takes a number%2, not '%3'")
                    .arg(flag,
                         least > 0 ? QStringLiteral(" from 1") : QStringLiteral(" of messages"),
                         value));
            return std::optional<int>();
        }
        return std::optional<int>(n);
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((arg == QLatin1StringView("--from") || arg == QLatin1StringView("--to")) && hasValue) {
            const std::optional<int> n = number(arg, args[++i], 1);
            if (!n)
                return 2;
            (arg == QLatin1StringView("--from") ? o.from : o.to) = n;
        } else if (arg == QLatin1StringView("--test")) {
            o.test = true;
        } else if (arg == QLatin1StringView("--strict")) {
            o.strict = true;
        } else if ((arg == QLatin1StringView("--resume") ||
                    arg == QLatin1StringView("--restart")) &&
                   o.resume == ResumeChoice::Ask) {
            o.resume = arg == QLatin1StringView("--resume") ? ResumeChoice::Continue
                                                            : ResumeChoice::Restart;
        } else if (arg == QLatin1StringView("--journal") && hasValue) {
            o.journal = args[++i];
        } else if (arg == QLatin1StringView("--wait")) {
            o.wait = true;
        } else if (arg == QLatin1StringView("--at") && hasValue) {
            const QString &value = args[++i];
            o.startAt = ParseStartTime(value, QDateTime::currentDateTime());
            if (!o.startAt.isValid()) {
                err(QStringLiteral("posmeran-cli run: --at takes \"YYYY-MM-DD HH:MM[:SS]\" or "
                                   "HH:MM, not '%1'")
                        .arg(value));
                return 2;
            }
        } else if (arg == QLatin1StringView("--ca-file") && hasValue) {
            o.caFile = args[++i];
        } else if (arg == QLatin1StringView("--failed-csv") && hasValue) {
            o.failedCsv = args[++i];
        } else if (limitFlags.contains(arg) && hasValue) {
            const QString &value = args[++i];
            if (!number(arg, value, 0))
                return 2;
            o.limits[limitFlags.indexOf(arg)] = value;
        } else if (!arg.startsWith(QLatin1String("--")) && o.project.isEmpty()) {
            o.project = arg;
        } else {
            err(Usage);
            return 2;
        }
    }
    if (o.project.isEmpty()) {
        err(Usage);
        return 2;
    }
    if (o.from && o.to && *o.from > *o.to) {
        // An empty range would send nothing and look like success.
        err(QStringLiteral("posmeran-cli run: --from %1 comes after --to %2: nothing to send")
                .arg(*o.from)
                .arg(*o.to));
        return 2;
    }
    return 0;
}

// The user's settings, read only: a value, or its default when missing.
class Settings {
public:
    QString text(QLatin1StringView name) {
        const SettingsKeys::Entry *entry = SettingsKeys::find(name);
        return m_store.text(name).value_or(entry ? QString(entry->defaultText) : QString());
    }
    bool flag(QLatin1StringView name) {
        const SettingsKeys::Entry *entry = SettingsKeys::find(name);
        return m_store.flag(name, entry && entry->defaultFlag);
    }
    // Where the OAuth2 sign-in keeps its token file, as the window has it.
    QString folder() { return QFileInfo(m_store.fileName()).absolutePath(); }

private:
    SettingsStore m_store;
};

// The password kept for the account in the desktop keyring, as the Config
// page loads it; empty when none is kept or no keyring answers.
QString keyringPassword(const QString &key) {
    PasswordVault vault;
    QString password;
    bool done = false;
    QEventLoop loop;
    vault.Load(key, [&](const QString &p) {
        password = p;
        done = true;
        loop.quit();
    });
    if (!done)
        loop.exec();
    return password;
}

// Sets up the client as the Config page and the project set it up in the
// window. The access token of an OAuth2 sign-in lives in `token`. A test
// cycle connects to nothing, so it needs no sign-in and no password.
void setUpClient(TmsSMTP &smtp, Settings &settings, const TProjectInfo &project, bool test,
                 std::unique_ptr<OAuth::AccessToken> &token,
                 std::unique_ptr<OAuth::TokenStore> &tokens) {
    smtp.setServer(project.server);
    // The project's port wins over the settings'.
    const QString port =
        project.port.trimmed().isEmpty() ? settings.text(SettingsKeys::SmtpPort) : project.port;
    int portNumber = 0;
    if (!TryStrToInt(port.trimmed(), portNumber) || portNumber < 1 || portNumber > 65535)
        throw Exception(QStringLiteral("The SMTP port '%1' is not a port number").arg(port));
    smtp.setDefaultPort(quint16(portNumber));
    const QString timeOut = settings.text(SettingsKeys::SmtpTimeOut);
    int seconds = 0;
    if (!TryStrToInt(timeOut.trimmed(), seconds))
        throw Exception(
            QStringLiteral("The SMTP time-out '%1' is not a number of seconds").arg(timeOut));
    smtp.setTimeOut(seconds);
    smtp.setEsmtp(true);
    const int security = int(std::max<qsizetype>(
        0, SmtpAccount::SecurityChoices.indexOf(settings.text(SettingsKeys::SmtpSecurity))));
    smtp.setSecurity(SmtpAccount::securityFor(security, port));
    const QString user = settings.text(SettingsKeys::SmtpUser).trimmed();
    smtp.setUserName(user.toUtf8());
    if (test)
        return;

    if (security == SmtpAccount::OAuth2Choice) {
        const QByteArray fixed = qgetenv("POSMERAN_SMTP_OAUTH2_TOKEN");
        if (!fixed.isEmpty()) {
            smtp.setOAuth2Token(fixed);
            return;
        }
        tokens = std::make_unique<OAuth::TokenStore>(settings.folder());
        const auto grant = user.isEmpty() ? std::nullopt : tokens->Load(user);
        if (!grant)
            throw Exception(QStringLiteral("%1 is not signed in: sign in on the Config page, or "
                                           "run posmeran-cli login --user %1")
                                .arg(user.isEmpty() ? QStringLiteral("the account") : user));
        token = std::make_unique<OAuth::AccessToken>(*grant);
        token->TimeOut = seconds;
        OAuth::TokenStore *store = tokens.get();
        token->OnGrantChanged = [store](const OAuth::Grant &changed) { store->Save(changed); };
        OAuth::AccessToken *access = token.get();
        smtp.OAuth2TokenSource = [access](bool refresh) { return access->Get(refresh); };
        return;
    }
    if (qEnvironmentVariableIsSet("POSMERAN_SMTP_PASSWORD")) {
        smtp.setPassword(qgetenv("POSMERAN_SMTP_PASSWORD"));
    } else if (!user.isEmpty()) {
        // The Config page keeps it under the user and the server of the
        // settings.
        smtp.setPassword(
            keyringPassword(user + QLatin1Char('@') + settings.text(SettingsKeys::SmtpServer))
                .toUtf8());
    }
}

// Ctrl-C (SIGINT) or SIGTERM stops the run as the Stop button does: the
// record under way ends (as unknown when it is past its final "."), the
// records declared ahead are released in the journal, and the run's last
// lines are printed. A second signal ends the program at once. The handler
// only writes a byte; the event loop the run waits in does the rest.
class StopOnSignal {
public:
    explicit StopOnSignal(std::function<void()> stop) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s_fds) != 0)
            return;
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[0], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
                         [stop = std::move(stop)] {
                             char byte = 0;
                             if (::read(s_fds[0], &byte, 1) == 1)
                                 stop();
                         });
        struct sigaction action = {};
        action.sa_handler = &StopOnSignal::handler;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        for (const int signal : {SIGINT, SIGTERM})
            ::sigaction(signal, &action, nullptr);
    }
    ~StopOnSignal() {
        if (!m_notifier)
            return;
        for (const int signal : {SIGINT, SIGTERM})
            std::signal(signal, SIG_DFL);
        m_notifier.reset();
        ::close(s_fds[0]);
        ::close(s_fds[1]);
    }
    StopOnSignal(const StopOnSignal &) = delete;
    StopOnSignal &operator=(const StopOnSignal &) = delete;

private:
    static void handler(int) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(s_fds[1], &byte, 1);
    }

    static inline int s_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

// Stderr carries the error list: the toolkit's own notes stay out of it;
// only its critical messages pass.
void runMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        err(message);
}

int runRun(const QStringList &args) {
    Options o;
    if (const int usage = parse(args, o))
        return usage;

    const auto fail = [](const QString &reason) {
        err(QStringLiteral("posmeran-cli run: ") + reason);
        return 1;
    };

    try {
        // The project, its list and its template, opened without a window.
        // A list, table or template that could not be read ends the command
        // before anything is sent.
        const ProjectCampaign campaign(o.project);
        const int count = campaign.list().RecordCount();
        if (count < 1)
            return fail(QStringLiteral("the mailing list has no records to send"));
        const TProjectInfo &project = campaign.project();

        Settings settings;
        TmsSMTP smtp;
        std::unique_ptr<OAuth::AccessToken> token;
        std::unique_ptr<OAuth::TokenStore> tokens;
        if (project.server.isEmpty())
            return fail(SendTexts::NoServer);
        setUpClient(smtp, settings, project, o.test, token, tokens);
        smtp.setCaFile(o.caFile.isNull() ? settings.text(SettingsKeys::CaFile).trimmed()
                                         : o.caFile);
        smtp.setWinsockLoaded(true);

        MessageTemplate tmpl = campaign.messageTemplate();
        tmpl.unsubscribe = settings.text(SettingsKeys::ListUnsubscribe);
        DataSetRecords records(campaign.list(), tmpl, campaign.fieldCount());
        records.setListWarnings(campaign.listWarnings());
        SendEngine engine(smtp, records);

        SendJob job;
        job.first = o.from.value_or(1);
        job.last = o.to.value_or(count);
        job.test = o.test;
        job.journalPath = o.test                ? QString()
                          : o.journal.isEmpty() ? campaign.journalPath()
                                                : QFileInfo(o.journal).absoluteFilePath();
        job.campaign = campaign.journalCampaign();
        job.resume = o.resume;
        const auto limit = [&](int i, QLatin1StringView key) {
            return o.limits[i].isNull() ? settings.text(key) : o.limits[i];
        };
        job.limits =
            SendLimits::fromTexts(limit(0, SettingsKeys::PerMinute),
                                  limit(1, SettingsKeys::PerHour), limit(2, SettingsKeys::PerDay));
        job.waitForLimits =
            o.wait || settings.text(SettingsKeys::WaitForLimits)
                              .compare(QLatin1StringView("True"), Qt::CaseInsensitive) == 0;
        job.startAt = o.startAt.isValid() ? o.startAt.toUTC() : QDateTime();
        job.message.replyName = project.replyName;
        job.message.replyAddress = project.replyAddress;
        job.message.returnReceipt = project.returnReceipt;
        if (settings.flag(SettingsKeys::Advertise))
            job.message.trailer = SendTexts::advertisement();
        job.message.imageFolder = campaign.templateFolder();

        // The check before the run.
        const QStringList problems = engine.preflight(job);
        for (const QString &p : problems)
            err(QStringLiteral("Warning: ") + p);
        if (o.strict && !problems.isEmpty())
            return fail(QStringLiteral("the check before the run found %1 problem(s); nothing "
                                       "was sent (--strict)")
                            .arg(problems.size()));

        // A campaign that went out before is never sent again unasked.
        if (!job.journalPath.isEmpty() && job.resume == ResumeChoice::Ask) {
            const JournalContents held = Journal::read(job.journalPath);
            if (held.hasDelivered())
                return fail(QStringLiteral("this campaign went out before: its journal %1 holds "
                                           "%2 records sent and %3 whose delivery is unknown. "
                                           "Nothing was sent. Give --resume to skip them and "
                                           "send the rest, or --restart to send all again.")
                                .arg(QDir::toNativeSeparators(job.journalPath))
                                .arg(held.countIn(RecordState::Sent))
                                .arg(held.countIn(RecordState::Unknown)));
        }

        RunLog log;
        log.onStatus = [](const QString &line) { out(line); };
        log.onError = [](const QString &line) { err(line); };
        log.listenTo(smtp, [&engine] { engine.stop(); });
        engine.onEvent = [&log](const SendEvent &e) { log.event(e); };

        const StopOnSignal interrupt([&engine] { engine.stop(); });
        log.started(project.server);
        const SendSummary run = engine.run(job);
        log.ended(run);
        if (!run.message.isEmpty() && run.end != SendSummary::End::QuotaReached &&
            run.end != SendSummary::End::DailyLimit)
            err(run.message);
        // Who may have got the letter: for the user to check, never sent
        // again unasked.
        const QList<FailedRecord> failed = engine.failedRecords();
        for (const FailedRecord &r : failed)
            if (r.status == RecordStateName(RecordState::Unknown))
                err(SendTexts::unknownRecord(r.number, r.to));
        if (!o.failedCsv.isEmpty()) {
            try {
                engine.writeFailedRecords(o.failedCsv);
            } catch (const Exception &e) {
                return fail(QStringLiteral("the failed records could not be written to %1: %2")
                                .arg(o.failedCsv, e.message()));
            }
        }
        // What stands decides: every record of the range sent, or skipped
        // as the user chose. A reply retried and then delivered was only a
        // status line.
        return run.end == SendSummary::End::Done && run.failed == 0 && run.unknown == 0 ? 0 : 1;
    } catch (const Exception &e) {
        return fail(e.message());
    }
}
