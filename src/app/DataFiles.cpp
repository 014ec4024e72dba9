/*
 * Resolves the path of a program data file by trying three places in order: the working directory,
 * the folder reached from the executable's directory through POSMERAN_DATA_FROM_BIN, and posmeran/
 * under the generic data locations.
 */
#include "app/DataFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef POSMERAN_DATA_FROM_BIN
#define POSMERAN_DATA_FROM_BIN "../share/posmeran"
#endif

namespace DataFiles {

QString installedFolder() {
    // cleanPath folds the "..", so /opt/p/bin plus "/../share/posmeran" becomes
    // /opt/p/share/posmeran.
    return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                           QLatin1StringView("/" POSMERAN_DATA_FROM_BIN));
}

QString find(const QString &name) {
    QString local = QDir::current().absoluteFilePath(name);
    if (QFileInfo::exists(local))
        return local;
    QString installed = QDir(installedFolder()).filePath(name);
    if (QFileInfo::exists(installed))
        return installed;
    const QString shared = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                  QLatin1StringView("posmeran/") + name);
    // With no match, the nonexistent working-directory path is returned, not an empty string.
    return shared.isEmpty() ? local : shared;
}

} // namespace DataFiles
