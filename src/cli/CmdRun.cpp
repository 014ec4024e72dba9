// posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test] [--strict]
//                  [--resume | --restart] [--journal PATH] [--per-minute N]
//                  [--per-hour N] [--per-day N] [--failed-csv PATH]:
// opens the project in the offscreen main window and presses Send Mail,
// which hands the range to the send engine. The check before the run
// prints one "Warning: ..." line per problem on stderr; with --strict any
// problem stops the run before anything is sent. A campaign whose journal
// holds records already sent (or maybe sent) runs only with --resume
// (skip them) or --restart (send all again). Flags win over the settings.
#include "Commands.h"
#include "ProjectChecks.h"
#include "WindowAnswerer.h"

#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/SendMailDialog.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/OptionsControls.h"
#include "app/controls/StatusControls.h"
#include "base/Exceptions.h"
#include "sendrun/Journal.h"
#include "sendrun/SendTexts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QString Usage = QStringLiteral(
    "usage: posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test] [--strict]\n"
    "                        [--resume | --restart] [--journal PATH] [--per-minute N]\n"
    "                        [--per-hour N] [--per-day N] [--failed-csv PATH]");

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
    enum class Resume { Ask, Continue, Restart } resume = Resume::Ask;
    bool resumeAsked = false;

    BoxAnswer messageBox(QWidget *parent, const BoxRequest &request) override {
        // The question about a campaign that went out before.
        if (request.kind == BoxKind::YesNoCancel && !request.yesText.isEmpty()) {
            resumeAsked = true;
            return resume == Resume::Continue  ? BoxAnswer::Yes
                   : resume == Resume::Restart ? BoxAnswer::No
                                               : BoxAnswer::Cancel;
        }
        return CliAnswerer::messageBox(parent, request);
    }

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
    QString project, journal, failedCsv;
    // The limits given, in the Config page's boxes' order.
    const QStringList limitFlags = {QStringLiteral("--per-minute"), QStringLiteral("--per-hour"),
                                    QStringLiteral("--per-day")};
    QStringList limits(limitFlags.size());
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if ((arg == QLatin1StringView("--from") || arg == QLatin1StringView("--to")) && hasValue) {
            (arg == QLatin1StringView("--from") ? answers.from : answers.to) = args[++i];
        } else if (arg == QLatin1StringView("--test")) {
            answers.test = true;
        } else if (arg == QLatin1StringView("--strict")) {
            answers.strict = true;
        } else if ((arg == QLatin1StringView("--resume") ||
                    arg == QLatin1StringView("--restart")) &&
                   answers.resume == RunAnswerer::Resume::Ask) {
            answers.resume = arg == QLatin1StringView("--resume") ? RunAnswerer::Resume::Continue
                                                                  : RunAnswerer::Resume::Restart;
        } else if (arg == QLatin1StringView("--journal") && hasValue) {
            journal = args[++i];
        } else if (arg == QLatin1StringView("--failed-csv") && hasValue) {
            failedCsv = args[++i];
        } else if (limitFlags.contains(arg) && hasValue) {
            bool ok = false;
            const QString &value = args[++i];
            if (value.toInt(&ok) < 0 || !ok) {
                std::fprintf(stderr, "posmeran-cli run: %s takes a number of messages, not '%s'\n",
                             qPrintable(arg), value.toLocal8Bit().constData());
                return 2;
            }
            limits[limitFlags.indexOf(arg)] = value;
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
    if (!journal.isEmpty())
        m.setJournalPath(QFileInfo(journal).absoluteFilePath());
    QLineEdit *const limitBoxes[] = {m.txtPerMinute, m.txtPerHour, m.txtPerDay};
    for (qsizetype i = 0; i < limits.size(); ++i)
        if (!limits[i].isNull())
            limitBoxes[i]->setText(limits[i]);
    runGuarded([&] { m.butSendMailClick(); });
    if (answers.strict && answers.problems > 0) {
        return fail(QStringLiteral("the check before the run found %1 problem(s); nothing was "
                                   "sent (--strict)")
                        .arg(answers.problems));
    }
    if (answers.resumeAsked && answers.resume == RunAnswerer::Resume::Ask) {
        const JournalContents held = Journal::read(m.Journal_Path());
        return fail(QStringLiteral("this campaign went out before: its journal %1 holds %2 "
                                   "records sent and %3 whose delivery is unknown. Nothing was "
                                   "sent. Give --resume to skip them and send the rest, or "
                                   "--restart to send all again.")
                        .arg(QDir::toNativeSeparators(m.Journal_Path()))
                        .arg(held.countIn(RecordState::Sent))
                        .arg(held.countIn(RecordState::Unknown)));
    }

    printLines(stdout, m.ConnectStatus->toPlainText());
    const QString errors = m.ConnectErrors->toPlainText();
    printLines(stderr, errors);
    for (const QString &e : answers.errors)
        std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
    // Who may have got the letter: for the user to check, never sent again
    // unasked.
    for (const FailedRecord &r : m.failedRecords())
        if (r.status == RecordStateName(RecordState::Unknown))
            std::fprintf(stderr, "%s\n",
                         SendTexts::unknownRecord(r.number, r.to).toLocal8Bit().constData());
    if (!failedCsv.isEmpty()) {
        answers.paths.push_back(failedCsv);
        const qsizetype before = answers.errors.size();
        if (!runGuarded([&] { m.butSaveFailedClick(); }) || answers.errors.size() > before)
            return fail(
                QStringLiteral("the failed records could not be written to %1").arg(failedCsv));
    }
    const SendSummary &run = m.lastRun();
    return errors.isEmpty() && answers.errors.isEmpty() && run.failed == 0 &&
                   run.end == SendSummary::End::Done
               ? 0
               : 1;
}
