#include "app/Main.h"
#include "app/ErrorGuard.h"
#include "app/Program.h"
#include "base/ProcessMessages.h"

#include <QApplication>
#include <QTimer>

#include <cstring>

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    ProcessMessages::installEventLoopHook();
    Program program;

    // Developer option, not a user feature: --screenshot FILE saves a picture
    // of the main window shortly after it is shown, then ends the program.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--screenshot") == 0) {
            const QString file = QString::fromLocal8Bit(argv[i + 1]);
            QTimer::singleShot(1500, &program.main(), [&program, file] {
                const bool ok = program.main().grab().save(file);
                QApplication::exit(ok ? 0 : 1);
            });
        }
    }
    // A project or template named on the command line (as a file manager
    // passes it) opens once the window is up.
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1StringView("--screenshot")) {
            ++i;
            continue;
        }
        const QString &document = args[i];
        QTimer::singleShot(0, &program.main(), [&program, document] {
            runGuarded([&] { program.main().Open_Document(document); });
        });
        break;
    }
    return program.run();
}
