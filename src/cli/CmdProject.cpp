// posmeran-cli project PROJECT.pmj
// Opens a project in the main window offscreen, as Open Project does (its
// list and template dialogs answered with the files the project names), and
// prints the controls it restored as JSON.
#include "Commands.h"
#include "ProjectChecks.h"
#include "WindowAnswerer.h"

#include "app/Main.h"
#include "app/Program.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/MailListControls.h"
#include "app/controls/MessageControls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

int runProject(const QStringList &args) {
    if (args.size() != 1) {
        std::fputs("usage: posmeran-cli project PROJECT.pmj\n", stderr);
        return 2;
    }
    try {
        if (!QFileInfo(args[0]).isFile())
            throw EFOpenError::forFile(args[0]);
        // The restore stores the port it sets; keep that away from the
        // user's own settings.
        QTemporaryDir settingsDir;
        if (!settingsDir.isValid())
            throw Exception(QStringLiteral("Cannot create a temporary folder for the settings"));
        const QString ini = settingsDir.filePath(QStringLiteral("settings.ini"));
        CliAnswerer answers("project");
        const ScopedDialogAnswerer scope(&answers);
        Program program([ini] { return std::make_unique<QSettings>(ini, QSettings::IniFormat); });
        TMain &m = program.main();
        m.show();
        QCoreApplication::processEvents();
        m.Open_Document(args[0]);
        answers.check();
        // A list, table or template the project names that could not be
        // read is a failure, not a project that restored fine.
        checkProjectOpened(m, args[0]);
        answers.check();

        QJsonObject out;
        out.insert(QStringLiteral("dbType"), m.cboDBType->currentIndex());
        out.insert(QStringLiteral("listFile"), m.dbMailListFile->text());
        out.insert(QStringLiteral("table"), m.cboTableName->currentText());
        out.insert(QStringLiteral("filter"), m.txtFilter->text());
        out.insert(QStringLiteral("messageFile"), m.txtMessageFile->text());
        out.insert(QStringLiteral("attachment"), m.txtAttachment->text());
        out.insert(QStringLiteral("server"), m.txtServerName->text());
        out.insert(QStringLiteral("port"), m.txtServerPort->text());
        out.insert(QStringLiteral("replyName"), m.txtReplyName->text());
        out.insert(QStringLiteral("replyAddress"), m.txtReplyAddress->text());
        out.insert(QStringLiteral("returnReceipt"), m.chkReturnReceipt->isChecked());
        const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Indented);
        std::fwrite(json.constData(), 1, size_t(json.size()), stdout);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "posmeran-cli project: %s\n", e.what());
        return 1;
    }
}
