/*
 * Supports project runs from the command line. copyOfUserSettings gives a settings factory backed
 * by a private copy of the user's settings. checkProjectOpened confirms, after the main window has
 * loaded a project, that its list and message file really opened, throwing an Exception that names
 * the failing file or table.
 */
#include "ProjectChecks.h"

#include "app/Main.h"
#include "app/SettingsKeys.h"
#include "base/Exceptions.h"
#include "maillist/DataSet.h"
#include "maillist/database/DatabaseTypes.h"
#include "sendrun/ProjectFile.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>

using ProjectFile::cannotOpen;

// The factory holds only the path, so dir must stay alive while the factory is used. Without a
// user settings file it opens a new, empty settings.ini, and writes through it never reach the
// user's own settings.
SettingsStore::Factory copyOfUserSettings(const QTemporaryDir &dir) {
    if (!dir.isValid())
        throw Exception(QStringLiteral("Cannot create a temporary folder for the settings"));
    const QString user =
        QSettings(QSettings::NativeFormat, QSettings::UserScope,
                  QString(SettingsKeys::Organization), QString(SettingsKeys::Application))
            .fileName();
    const QString copy = dir.filePath(QStringLiteral("settings.ini"));
    if (QFileInfo::exists(user)) {
        if (!QFile::copy(user, copy))
            throw EFOpenError::forFile(user);
        // The copy takes the original's permissions; it must take writes.
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    return [copy] { return std::make_unique<QSettings>(copy, QSettings::IniFormat); };
}

// An out-of-range database type index leaves type null, which skips the list checks; only the
// message file is then checked.
void checkProjectOpened(TMain &m, const QString &projectFile) {
    const TProjectInfo p = ProjectFile::read(projectFile);
    const QString here = QFileInfo(projectFile).absolutePath();
    const int typeIndex = m.cboDBType->currentIndex();
    const auto &types = DatabaseTypes::all();
    const TDatabaseType *type =
        typeIndex >= 0 && typeIndex < int(types.size()) ? &types[size_t(typeIndex)] : nullptr;

    if (!p.listFile.isEmpty() && type) {
        const QString list = ProjectFile::resolvePath(p.listFile, here);
        // Every rule except Source names a file, so that file must exist before any opening is
        // judged.
        const bool named = type->nameRule != TDatabaseType::NameRule::Source;
        if (named && !QFileInfo::exists(list))
            throw cannotOpen(list);
        if (type->nameRule == TDatabaseType::NameRule::Text) {
            // A text list that cannot be read opens as an empty list.
            if (!QFileInfo(list).isFile() || !QFileInfo(list).isReadable() || !m.OpenList() ||
                !m.OpenList()->Active())
                throw cannotOpen(list);
        } else if (!p.tableName.isEmpty()) {
            // If the window has not opened the table yet, the project's table name is put in the
            // combo box and its change handler is run once. The list is then checked again.
            if (!m.OpenList() || !m.OpenList()->Active()) {
                m.cboTableName->setCurrentText(p.tableName);
                m.cboTableNameChange();
            }
            if (!m.OpenList() || !m.OpenList()->Active())
                throw Exception(QStringLiteral("The table '%1' of %2 could not be opened")
                                    .arg(p.tableName, list));
        }
    }
    if (!p.messageFile.isEmpty()) {
        const QString message = ProjectFile::resolvePath(p.messageFile, here);
        if (!QFileInfo(message).isFile() || !QFileInfo(message).isReadable())
            throw cannotOpen(message);
    }
}
