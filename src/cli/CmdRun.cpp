// posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test]: opens the
// project in the offscreen main window and presses Send Mail.
#include "Commands.h"

#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/SendMailDialog.h"
#include "base/Convert.h"
#include "base/Exceptions.h"
#include "maillist/DataSet.h"
#include "maillist/database/DatabaseTypes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStringDecoder>

#include <cstdio>
#include <deque>

namespace {

const QString Usage =
    QStringLiteral("usage: posmeran-cli run PROJECT.pmj [--from N] [--to M] [--test]");

// Answers the window's dialogs: file dialogs with the project's paths in
// order, the send dialog with the range; error boxes are kept for stderr.
class RunAnswerer : public DialogAnswerer {
public:
    std::deque<QString> paths;
    QStringList boxErrors;
    QString from, to;
    bool test = false;

    BoxAnswer messageBox(QWidget *, const BoxRequest &request) override {
        switch (request.kind) {
        case BoxKind::Error:
            boxErrors.append(request.text);
            return BoxAnswer::Ok;
        case BoxKind::Confirmation:
            return BoxAnswer::No;
        case BoxKind::YesNoCancel:
            return BoxAnswer::Cancel;
        case BoxKind::Warning:
        case BoxKind::Information:
        case BoxKind::Notice:
            return BoxAnswer::Ok;
        }
        return BoxAnswer::Ok;
    }
    QStringList fileDialog(QWidget *, const FileDialogRequest &) override {
        if (paths.empty())
            return {};
        const QString path = paths.front();
        paths.pop_front();
        return {path};
    }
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
    bool openUrl(const QUrl &) override { return false; }
    QString textInput(QWidget *, const TextInputRequest &, bool *accepted) override {
        *accepted = false;
        return {};
    }
};

// The 14 lines of a project file; a missing line reads as empty, a value
// is cut at 4096 characters. Valid UTF-8 is read as UTF-8, anything else as
// Latin-1.
QStringList readProject(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError::forFile(path);
    const QByteArray bytes = file.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line.truncate(4096);
    }
    while (lines.size() < 14)
        lines.append(QString());
    return lines;
}

// A path of the project taken from the project's folder when relative.
QString projectPath(const QDir &folder, const QString &value) {
    return value.isEmpty() ? value : QDir::cleanPath(folder.absoluteFilePath(value));
}

// Restores a project into the window as the project open does, with the
// window's own handlers. The project feature's butOpenProjectClick will
// take this over.
void openProject(TMain &m, RunAnswerer &answers, const QString &file) {
    const QStringList line = readProject(file);
    const QDir folder = QFileInfo(file).absoluteDir();
    const int type = StrToInt(line[2]);
    {
        const QSignalBlocker quiet(m.cboDBType);
        m.cboDBType->setCurrentIndex(type);
    }
    m.cboDBTypeChange();
    const QString list = type == DatabaseTypes::TextIndex || !line[3].contains(QLatin1Char('='))
                             ? projectPath(folder, line[3])
                             : line[3];
    answers.paths.push_back(list);
    m.butFormatOpenClick();
    QCoreApplication::processEvents();
    if (type != DatabaseTypes::TextIndex) {
        if (!line[4].isEmpty()) {
            {
                const QSignalBlocker quiet(m.cboTableName);
                m.cboTableName->setCurrentText(line[4]);
            }
            m.cboTableNameChange();
        }
        // The filter belongs to database tables.
        m.txtFilter->setText(line[5]);
        if (!line[5].isEmpty())
            m.butFilterClick();
    }
    m.txtAttachment->setText(line[7]);
    m.txtServerName->setText(line[8]);
    runGuarded([&] { m.txtServerPort->setText(line[9]); });
    m.txtReplyName->setText(line[10]);
    m.txtReplyAddress->setText(line[11]);
    m.chkReturnReceipt->setChecked(line[12] == QLatin1StringView("True"));
    m.txtAttachment->setText(line[13]);
    if (!line[6].isEmpty()) {
        answers.paths.push_back(projectPath(folder, line[6]));
        m.butMessageBrowseClick();
    }
}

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
    if (runGuarded([&] { openProject(m, answers, QFileInfo(project).absoluteFilePath()); }))
        runGuarded([&] { m.butSendMailClick(); });

    printLines(stdout, m.ConnectStatus->toPlainText());
    const QString errors = m.ConnectErrors->toPlainText();
    printLines(stderr, errors);
    for (const QString &e : answers.boxErrors)
        std::fprintf(stderr, "%s\n", e.toLocal8Bit().constData());
    return errors.isEmpty() && answers.boxErrors.isEmpty() ? 0 : 1;
}
