// posmeran-cli: a thin command-line front over Posmeran's libraries.
#include "Commands.h"
#include "Help.h"

#include "base/ProcessMessages.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

int runCommand(const QString &name, const Verb &verb, const QStringList &args, int &argc,
               char *argv[]);

// A usage error: what is wrong, the usage, and where the help is; exit
// code 2.
int wrongArguments(const std::string &who, const std::string &message, const std::string &usage) {
    std::fprintf(stderr, "%s: %s\n%sTry '%s --help'.\n", who.c_str(), message.c_str(),
                 usage.c_str(), who.c_str());
    return 2;
}

} // namespace

int main(int argc, char *argv[]) {
    namespace help = posmeran::help;
    const help::Program &program = help::cliProgram();
    const std::string self = program.command.name;
    std::vector<std::string> args(argv + 1, argv + argc);

    // Before a verb: --help, --version, or wrong arguments.
    if (args.empty())
        return wrongArguments(self, "a verb is needed", help::usageText(program, program.command));
    if (args.front().size() > 1 && args.front()[0] == '-') {
        const help::Check check = help::checkArguments(program.command, {args.front()}, true);
        if (check.outcome == help::Check::Outcome::Help) {
            std::fputs(help::programHelp(program).c_str(), stdout);
            return 0;
        }
        if (check.outcome == help::Check::Outcome::Version) {
            std::fputs(help::versionText(program).c_str(), stdout);
            return 0;
        }
        return wrongArguments(self, check.message, {});
    }
    const auto found = verbs().find(QString::fromLocal8Bit(argv[1]));
    const help::Command *verbHelp = help::findVerb(program, args.front());
    if (found == verbs().end() || !verbHelp)
        return wrongArguments(self, "unknown verb '" + args.front() + "'", {});

    // One check of the flags for every verb: an unknown flag or a missing
    // value is named and ends with exit code 2 before the verb runs.
    const std::string who = self + ' ' + args.front();
    const help::Check check =
        help::checkArguments(*verbHelp, std::vector(args.begin() + 1, args.end()), false);
    switch (check.outcome) {
    case help::Check::Outcome::Help:
        std::fputs(help::verbHelp(program, *verbHelp).c_str(), stdout);
        return 0;
    case help::Check::Outcome::Error:
    case help::Check::Outcome::Version:
        return wrongArguments(who, check.message, help::usageText(program, *verbHelp));
    case help::Check::Outcome::Run:
        break;
    }
    QStringList verbArgs;
    for (const std::string &arg : check.args)
        verbArgs.append(QString::fromLocal8Bit(arg.data(), qsizetype(arg.size())));

    // Memory exhaustion and any standard exception a command lets through
    // end with a message and exit code 1, never an abort.
    try {
        return runCommand(found->first, found->second, verbArgs, argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("posmeran-cli: out of memory: the input needs more memory than is free\n",
                   stderr);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "posmeran-cli: %s\n", e.what());
    }
    return 1;
}

namespace {

int runCommand(const QString &name, const Verb &verb, const QStringList &args, int &argc,
               char *argv[]) {
    // The window commands run the real main window without a screen.
    std::unique_ptr<QCoreApplication> app;
    if (name == QLatin1StringView("run"))
        qInstallMessageHandler(runMessageHandler);
    if (verb.window) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    ProcessMessages::installEventLoopHook();
    return verb.run(args);
}

} // namespace
