// posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test]: opens the
// project in the offscreen main window and presses Send Mail.
#include "Commands.h"
#include "WindowAnswerer.h"

#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/SendMailDialog.h"
#include "app/controls/OptionsControls.h"
#include "app/controls/StatusControls.h"
#include "base/Exceptions.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>

namespace {

const QString Usage =
    QStringLiteral("usage: posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test]");

// Answers the window's dialogs: the send dialog with the range (the
// project's own list and template dialogs are answered by the project
// open); error boxes are kept for stderr; other file dialogs are cancelled.
class RunAnswerer : public CliAnswerer {
public:
    RunAnswerer() : CliAnswerer("run", false) {}

    QString from, to;
    bool test = false;

    int showModal(QDialog &dialog) override {
        auto *send = qobject_cast<TSendMailDialog *>(&dialog);
        if (!send)
            return QDialog::Rejected;
        send->txtMailStart->setText(from);
        if (!to.isEmpty())
            send->txtMailEnd->setText(to);
        send->chkTest->setChecked(test);
        return QDialog::Accepted;
    }
};

void printLines(std::FILE *out, const QString &text) {
    if (text.isEmpty())
        return;
    for (const QString &l : text.split(QLatin1Char('\n')))
        std::fprintf(out, "%s\n", l.toLocal8Bit().constData());
}

} // namespace

// Stderr carries the error list: the toolkit's own notes (the offscreen
// platform's, a missing runtime directory) stay out of it; only its
// critical messages pass.
void runMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int runRun(const QStringList &args) {
    RunAnswerer answers;
    answers.from = QStringLiteral("1");
    QString project;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if ((arg == QLatin1StringView("--from") || arg == QLatin1StringView("--to")) &&
            i + 1 < args.size()) {
            (arg == QLatin1StringView("--from") ? answers.from : answers.to) = args[++i];
        } else if (arg == QLatin1StringView("--test")) {
            answers.test = true;
        } else if (!arg.startsWith(QLatin1String("--")) && project.isEmpty()) {
            project = arg;
        } else {
            std::fprintf(stderr, "%s\n", qPrintable(Usage));
            return 2;
        }
    }
    if (project.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(Usage));
        return 2;
    }

    const ScopedDialogAnswerer scope(&answers);
    Program program;
    TMain &m = program.main();
    // Shown at its design size, so the body editor wraps as on screen.
    m.show();
    QCoreApplication::processEvents();
    // Opened as Open Project does, its dialogs answered with the project's
    // own files.
    if (runGuarded([&] { m.Open_Document(project); }))
        runGuarded([&] { m.butSendMailClick(); });

    printLines(stdout, m.ConnectStatus->toPlainText());
    const QString errors = m.ConnectErrors->toPlainText();
    printLines(stderr, errors);
    for (const QString &e : answers.errors)
        std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
    return errors.isEmpty() && answers.errors.isEmpty() ? 0 : 1;
}
