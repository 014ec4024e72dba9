// posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test] [--strict]:
// opens the project in the offscreen main window and presses Send Mail. The
// check before the run prints one "Warning: ..." line per problem on stderr;
// with --strict any problem stops the run before anything is sent.
#include "Commands.h"
#include "ProjectChecks.h"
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
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString Usage =
    QStringLiteral("usage: posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test] [--strict]");

// Answers the window's dialogs: the send dialog with the range (the
// project's own list and template dialogs are answered by the project
// open); error boxes are kept for stderr; other file dialogs are cancelled.
class RunAnswerer : public CliAnswerer {
public:
    RunAnswerer() : CliAnswerer("run", false) {}

    QString from, to;
    bool test = false;
    bool strict = false;
    int problems = 0; // what the check before the run found in the range

    int showModal(QDialog &dialog) override {
        auto *send = qobject_cast<TSendMailDialog *>(&dialog);
        if (!send)
            return QDialog::Rejected;
        send->txtMailStart->setText(from);
        if (!to.isEmpty())
            send->txtMailEnd->setText(to);
        send->chkTest->setChecked(test);
        // The dialog lists the problems of the range just set.
        problems = int(send->problems().size());
        for (const QString &p : send->problems())
            std::fprintf(stderr, "Warning: %s\n", p.toLocal8Bit().constData());
        return strict && problems > 0 ? QDialog::Rejected : QDialog::Accepted;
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
        } else if (arg == QLatin1StringView("--strict")) {
            answers.strict = true;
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

    const auto fail = [&answers](const QString &reason) {
        for (const QString &e : answers.errors)
            std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
        std::fprintf(stderr, "posmeran-cli run: %s\n", reason.toLocal8Bit().constData());
        return 1;
    };
    if (!QFileInfo(project).isFile())
        return fail(EFOpenError::forFile(project).message());
    // The user's settings are read from a copy: nothing the run sets (the
    // project's port, for one) may reach the desktop program's own.
    QTemporaryDir settingsDir;
    SettingsStore::Factory settings;
    try {
        settings = copyOfUserSettings(settingsDir);
    } catch (const Exception &e) {
        return fail(e.message());
    }

    const ScopedDialogAnswerer scope(&answers);
    Program program(settings);
    TMain &m = program.main();
    // Shown at its design size, so the body editor wraps as on screen.
    m.show();
    QCoreApplication::processEvents();
    // Opened as Open Project does, its dialogs answered with the project's
    // own files. A list, table or template it names that could not be read
    // ends the command before anything is sent.
    if (!runGuarded([&] { m.Open_Document(project); }))
        return fail(QStringLiteral("the project could not be opened"));
    try {
        checkProjectOpened(m, project);
    } catch (const Exception &e) {
        return fail(e.message());
    }
    if (m.openRecordCount() < 1)
        return fail(QStringLiteral("the mailing list has no records to send"));
    runGuarded([&] { m.butSendMailClick(); });
    if (answers.strict && answers.problems > 0) {
        return fail(QStringLiteral("the check before the run found %1 problem(s); nothing was "
                                   "sent (--strict)")
                        .arg(answers.problems));
    }

    printLines(stdout, m.ConnectStatus->toPlainText());
    const QString errors = m.ConnectErrors->toPlainText();
    printLines(stderr, errors);
    for (const QString &e : answers.errors)
        std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
    return errors.isEmpty() && answers.errors.isEmpty() ? 0 : 1;
}
