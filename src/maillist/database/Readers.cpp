#include "Readers.h"

#include "base/Exceptions.h"

#include <QDir>
#include <QFileInfo>

std::unique_ptr<TLegacyReader> MakeReaderFor(const QString &connect) {
    const QString c = connect.trimmed();
    if (c.isEmpty() || c == QLatin1String("Access;"))
        return MakeAccessReader();
    if (c.startsWith(QLatin1String("dBASE")) ||
        (c.startsWith(QLatin1String("FoxPro")) && c != QLatin1String("FoxPro DBC;")))
        return MakeDbfReader();
    if (c == QLatin1String("FoxPro DBC;"))
        return MakeFoxProDbcReader();
    if (c.startsWith(QLatin1String("Excel")))
        return MakeExcelReader();
    if (c.startsWith(QLatin1String("Lotus")))
        return MakeLotusReader();
    if (c.startsWith(QLatin1String("Paradox")))
        return MakeParadoxReader();
    return nullptr;
}

namespace TableFiles {

namespace {
bool hasExtension(const QFileInfo &info, const QStringList &extensions) {
    const QString suffix = info.suffix();
    for (const QString &e : extensions)
        if (suffix.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

void requireFolder(const QString &folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        throw EDatabaseError(QStringLiteral("'%1' is not a valid path").arg(folder));
}

QStringList baseNames(const QString &folder, const QStringList &extensions) {
    requireFolder(folder);
    QStringList names;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : entries)
        if (hasExtension(info, extensions))
            names.append(info.completeBaseName());
    return names;
}

QString find(const QString &folder, const QString &table, const QStringList &extensions) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &info : entries)
        if (hasExtension(info, extensions) &&
            info.completeBaseName().compare(table, Qt::CaseInsensitive) == 0)
            return info.filePath();
    return {};
}

QString sibling(const QString &path, const QStringList &extensions) {
    const QFileInfo info(path);
    return find(info.path(), info.completeBaseName(), extensions);
}

} // namespace TableFiles
