// Save Project and Open Project: the project file (ProjectFile) written
// from the window's controls, and read back by putting the values into the
// controls and running the commands a user would run by hand.
#include "app/Main.h"

#include "app/DialogSeam.h"
#include "app/ErrorGuard.h"
#include "app/PresetAnswerer.h"
#include "app/controls/ConfigControls.h"
#include "app/controls/MailListControls.h"
#include "app/controls/MessageControls.h"
#include "app/controls/OptionsControls.h"
#include "base/Convert.h"
#include "base/ProcessMessages.h"
#include "maillist/database/DaoDatabase.h"
#include "maillist/database/DatabaseTypes.h"
#include "sendrun/ProjectFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

namespace {

constexpr int ProjectFilterIndex = 2; // "Posmeran Project", from 0

} // namespace

void TMain::connectProjectButtons() {
    connect(butSaveProject, &QPushButton::clicked, this,
            guarded([this] { butSaveProjectClick(); }));
    connect(butOpenProject, &QPushButton::clicked, this,
            guarded([this] { butOpenProjectClick(); }));
}

void TMain::butSaveProjectClick() {
    PMG_Save.caption = QStringLiteral("Save Posmeran Project");
    PMG_Save.filterIndex = ProjectFilterIndex;
    PMG_Save.directory.clear();
    QString path = Dialogs::saveFileName(PMG_Save, this);
    if (path.isEmpty())
        return;
    // The dialog's default extension: a name typed without one gets ".pmj".
    if (QFileInfo(path).suffix().isEmpty() && !path.endsWith(u'.'))
        path += QStringLiteral(".pmj");

    // Files in the project's folder or below are kept relative to it, so
    // that the folder can move.
    const QString here = QFileInfo(path).absolutePath();
    TProjectInfo p;
    p.dbTypeText = cboDBType->currentText();
    p.dbTypeIndex = QString::number(cboDBType->currentIndex());
    p.listFile = ProjectFile::storedPath(dbMailListFile->text(), here);
    p.tableName = cboTableName->currentText();
    p.filter = txtFilter->text();
    p.messageFile = ProjectFile::storedPath(txtMessageFile->text(), here);
    p.attachment = ProjectFile::storedPaths(txtAttachment->text(), here);
    p.server = txtServerName->text();
    p.port = txtServerPort->text();
    p.replyName = txtReplyName->text();
    p.replyAddress = txtReplyAddress->text();
    p.returnReceipt = chkReturnReceipt->isChecked();
    p.attachmentAgain = p.attachment;
    ProjectFile::write(path, p);
    // The campaign's journal lives beside it from now on.
    m_projectFile = QFileInfo(path).absoluteFilePath();
}

void TMain::butOpenProjectClick() {
    PMG_Open.caption = QStringLiteral("Open Posmeran Project");
    PMG_Open.filterIndex = ProjectFilterIndex;
    PMG_Open.directory.clear();
    const QStringList chosen = Dialogs::openFileNames(PMG_Open, this);
    if (chosen.isEmpty())
        return;
    Open_Project(chosen.first());
}

void TMain::Open_Project(const QString &fileName) {
    const TProjectInfo p = ProjectFile::read(fileName);
    m_projectFile = QFileInfo(fileName).absoluteFilePath();
    const QString here = QFileInfo(fileName).absolutePath();
    const auto path = [&here](const QString &stored) {
        return ProjectFile::resolvePath(stored, here);
    };

    // A list or template that is not there is named before anything
    // changes and before any dialog opens.
    const int listType = StrToInt(p.dbTypeIndex);
    const TDatabaseType *type = listType >= 0 && listType < int(DatabaseTypes::all().size())
                                    ? &DatabaseTypes::all()[size_t(listType)]
                                    : nullptr;
    const QString list = path(p.listFile);
    if (type && type->nameRule != TDatabaseType::NameRule::Source && !list.isEmpty() &&
        !list.startsWith(QLatin1StringView("<<")) && !QFileInfo::exists(list))
        throw EFOpenError(QStringLiteral("The mailing list %1 was not found")
                              .arg(QDir::toNativeSeparators(list)));
    const QString message = path(p.messageFile);
    if (!message.isEmpty() && !QFileInfo(message).isFile())
        throw EFOpenError(QStringLiteral("The message template %1 was not found")
                              .arg(QDir::toNativeSeparators(message)));

    // A type index that is not a number ends the open before anything is
    // restored.
    const int typeIndex = StrToInt(p.dbTypeIndex);
    if (typeIndex != cboDBType->currentIndex()) {
        cboDBType->setCurrentIndex(typeIndex);
        if (cboDBType->currentIndex() >= 0)
            cboDBTypeChange();
    }

    dbMailListFile->setText(path(p.listFile));
    ProcessMessages::run();
    butFormatOpenClick();
    ProcessMessages::run();

    cboTableName->setCurrentText(p.tableName);
    ProcessMessages::run();

    // The filter belongs to database tables: a text list has none to run.
    const bool textList =
        cboDBType->currentText() == DatabaseTypes::all()[DatabaseTypes::TextIndex].item;
    if (textList) {
        txtFilter->setText(p.filter);
    } else {
        // The filter button toggles: start from "Go" so that the project's
        // filter is applied, not dropped, when an earlier filter is still on.
        if (butFilter->text() != QLatin1StringView("Go")) {
            butFilter->setText(QStringLiteral("Go"));
            txtFilter->setEnabled(true);
            Table->SetFilter(QString());
            Table->SetFiltered(false);
        }
        txtFilter->setText(p.filter);
        butFilterClick();
    }

    txtMessageFile->setText(path(p.messageFile));
    txtAttachment->setText(ProjectFile::resolvePaths(p.attachment, here));
    txtServerName->setText(p.server);
    // The port box's change handling sets the client's default port and
    // stores the settings; a port that is not a number is reported and the
    // open goes on.
    txtServerPort->setText(p.port);
    txtReplyName->setText(p.replyName);
    txtReplyAddress->setText(p.replyAddress);
    chkReturnReceipt->setChecked(p.returnReceipt);
    txtAttachment->setText(ProjectFile::resolvePaths(p.attachmentAgain, here));

    if (!txtMessageFile->text().isEmpty())
        butMessageBrowseClick();
}

void TMain::Open_Document(const QString &fileName) {
    PresetAnswerer presets;
    const ScopedDialogAnswerer scope(&presets);
    const QString path = QFileInfo(fileName).absoluteFilePath();
    if (QFileInfo(path).suffix().compare(QLatin1StringView("pmg"), Qt::CaseInsensitive) == 0) {
        txtMessageFile->setText(path);
        butMessageBrowseClick();
    } else {
        Open_Project(path);
    }
}
