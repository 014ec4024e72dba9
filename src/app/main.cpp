#include "app/Main.h"
#include "Help.h"
#include "app/ErrorGuard.h"
#include "app/Program.h"
#include "base/ProcessMessages.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char *argv[]) {
    namespace help = posmeran::help;
    const help::Program &programHelp = help::windowProgram();
    // --help and --version need no screen: they are answered before the
    // application object looks for one.
    const std::vector<std::string> raw(argv + 1, argv + argc);
    for (const std::string &arg : raw) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(help::programHelp(programHelp).c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::fputs(help::versionText(programHelp).c_str(), stdout);
            return 0;
        }
    }

    QApplication app(argc, argv);
    // What Qt did not take (-platform, -style, ...) is checked against the
    // program's own flags.
    std::vector<std::string> args;
    for (const QString &arg : QCoreApplication::arguments().mid(1))
        args.push_back(arg.toLocal8Bit().toStdString());
    const help::Check check = help::checkArguments(programHelp.command, args, false);
    if (check.outcome != help::Check::Outcome::Run) {
        std::fprintf(stderr, "posmeran: %s\nTry 'posmeran --help'.\n", check.message.c_str());
        return 2;
    }

    ProcessMessages::installEventLoopHook();
    Program program;
    QString document;
    for (std::size_t i = 0; i < check.args.size(); ++i) {
        const QString arg = QString::fromLocal8Bit(check.args[i]);
        if (arg == QLatin1StringView("--screenshot")) {
            // Developer option, not a user feature: saves a picture of the
            // main window shortly after it is shown, then ends the program.
            const QString file = QString::fromLocal8Bit(check.args[++i]);
            QTimer::singleShot(1500, &program.main(), [&program, file] {
                const bool ok = program.main().grab().save(file);
                QApplication::exit(ok ? 0 : 1);
            });
        } else {
            document = arg;
        }
    }
    // A project or template named on the command line (as a file manager
    // passes it) opens once the window is up.
    if (!document.isEmpty())
        QTimer::singleShot(0, &program.main(), [&program, document] {
            runGuarded([&] { program.main().Open_Document(document); });
        });
    return program.run();
}
