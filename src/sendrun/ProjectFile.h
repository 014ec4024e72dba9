#pragma once

#include "base/Exceptions.h"

#include <QString>
#include <QStringList>

// A project file (.pmj): the choices that make up a mailing, one value per
// line, exactly 14 lines ended by CR LF. Lines are known by position only:
//   0 "[Posmeran Project Info]"   7 attachment path
//   1 database type text          8 SMTP server
//   2 database type index         9 SMTP port, as typed
//   3 list file or database       10 sender name
//   4 table name                  11 sender address
//   5 filter                      12 "True" / "False" (return receipt)
//   6 template file               13 attachment path again
// Paths of files in the project's folder or below are written relative to
// it (storedPath); older projects hold absolute paths, read as they are.
// The encoding is that of the message templates (TemplateFile):
// Windows-1252 when every character fits, UTF-8 otherwise.
struct TProjectInfo {
    QString dbTypeText;
    QString dbTypeIndex; // as stored; the window converts it
    QString listFile;
    QString tableName;
    QString filter;
    QString messageFile;
    QString attachment;
    QString server;
    QString port;
    QString replyName;
    QString replyAddress;
    bool returnReceipt = false;
    QString attachmentAgain;
};

namespace ProjectFile {

inline constexpr int LineCount = 14;
// Only this much of a value is used when a project is read back.
inline constexpr int MaxValueLength = 4096;

QStringList toLines(const TProjectInfo &info);
// A missing line reads as empty; every value is cut to MaxValueLength;
// the return receipt is on exactly when line 12 is "True".
TProjectInfo fromLines(const QStringList &lines);

// Throw EFCreateError / EFOpenError.
void write(const QString &path, const TProjectInfo &info);
TProjectInfo read(const QString &path);

// A path as stored in a project, made usable where the project now is: a
// relative path is taken from the project's folder; a path written on
// Windows (drive letter or backslashes) that does not exist here becomes
// the file of the same name beside the project when that exists. Anything
// else, and an empty path, stays as stored, so that opening it reports
// which file is missing. A path that begins with a merge tag stays too.
QString resolvePath(const QString &stored, const QString &projectDir);

// A path as a project stores it: relative to the project's folder (with
// "/" between names) when the file lies in that folder or below it, so that
// a project folder can be moved or shared; anything else (a file
// elsewhere, a relative path, a name that is no path) stays as it is.
QString storedPath(const QString &path, const QString &projectDir);

// The attachment box as stored and as resolved: each ";"-separated part
// (a ";" inside a merge tag does not separate) through storedPath or
// resolvePath, the parts joined again with ";".
QString storedPaths(const QString &box, const QString &projectDir);
QString resolvePaths(const QString &box, const QString &projectDir);

// "Cannot open file PATH: no such file" (or "...: it cannot be read"), for
// a file a project names.
EFOpenError cannotOpen(const QString &path);

} // namespace ProjectFile
