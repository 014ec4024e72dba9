/*
 * Saves and loads a project as a fixed sequence of lines. It also converts the paths the project
 * holds between the stored form, relative to the project's folder where possible, and the form
 * used to open them. toLines and fromLines fix the line order, and write and read carry those
 * lines through the template file format. storedPaths and resolvePaths apply the per-path rules to
 * each ";"-separated part of an attachment box. cannotOpen builds the error used when a named file
 * cannot be opened.
 */
#include "sendrun/ProjectFile.h"

#include "base/Exceptions.h"
#include "merge/TemplateFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace ProjectFile {

QStringList toLines(const TProjectInfo &info) {
    return {
        QStringLiteral("[Posmeran Project Info]"),
        info.dbTypeText,
        info.dbTypeIndex,
        info.listFile,
        info.tableName,
        info.filter,
        info.messageFile,
        info.attachment,
        info.server,
        info.port,
        info.replyName,
        info.replyAddress,
        info.returnReceipt ? QStringLiteral("True") : QStringLiteral("False"),
        info.attachmentAgain,
    };
}

TProjectInfo fromLines(const QStringList &lines) {
    // A missing line reads as empty, so a short file loads with empty values; each value is cut to
    // MaxValueLength.
    const auto at = [&lines](int i) {
        return i < lines.size() ? lines.at(i).left(MaxValueLength) : QString();
    };
    TProjectInfo info;
    info.dbTypeText = at(1);
    info.dbTypeIndex = at(2);
    info.listFile = at(3);
    info.tableName = at(4);
    info.filter = at(5);
    info.messageFile = at(6);
    info.attachment = at(7);
    info.server = at(8);
    info.port = at(9);
    info.replyName = at(10);
    info.replyAddress = at(11);
    // Only the exact text "True" sets the receipt; anything else, including "true", clears it.
    info.returnReceipt = at(12) == QLatin1StringView("True");
    info.attachmentAgain = at(13);
    return info;
}

// Projects are written and read as the other text files of the program,
// the message templates, are.
void write(const QString &path, const TProjectInfo &info) {
    TemplateFile::Write(path, toLines(info));
}

TProjectInfo read(const QString &path) {
    return fromLines(TemplateFile::ReadLines(path));
}

QString resolvePath(const QString &stored, const QString &projectDir) {
    // A path that begins with a merge tag is whatever the record gives,
    // often a whole path of its own: only the merge can tell.
    if (stored.isEmpty() || stored.startsWith(QLatin1StringView("<<")))
        return stored;
    // A drive letter at the start, or a backslash anywhere, marks the path as written on Windows.
    static const QRegularExpression windowsPath(QStringLiteral(R"(^[A-Za-z]:|\\)"));
    // A path that still exists is kept. Otherwise its last name after "\", "/" or ":" is looked
    // for beside the project: "C:\Mail\list.csv" becomes projectDir/list.csv when that file
    // exists.
    if (windowsPath.match(stored).hasMatch()) {
        if (QFileInfo::exists(stored))
            return stored;
        const QString name = stored.section(QRegularExpression(QStringLiteral(R"([\\/:])")), -1);
        const QString beside = QDir(projectDir).filePath(name);
        return !name.isEmpty() && QFileInfo::exists(beside) ? beside : stored;
    }
    // Any other relative path is joined to the project's folder and cleaned; an absolute one is
    // kept as it is.
    if (QDir::isRelativePath(stored))
        return QDir::cleanPath(QDir(projectDir).filePath(stored));
    return stored;
}

QString storedPath(const QString &path, const QString &projectDir) {
    if (path.isEmpty() || projectDir.isEmpty() || !QDir::isAbsolutePath(path) ||
        path.startsWith(QLatin1StringView("<<")))
        return path;
    const QString relative =
        QDir(QDir::cleanPath(projectDir)).relativeFilePath(QDir::cleanPath(path));
    // A path equal to the project's folder is stored as ".".
    if (relative.isEmpty() || relative == QLatin1StringView("."))
        return QStringLiteral("."); // the project's folder itself: a folder database
    // A path outside the project's folder, or on another drive, stays absolute.
    if (relative == QLatin1StringView("..") || relative.startsWith(QLatin1StringView("../")) ||
        QDir::isAbsolutePath(relative))
        return path;
    // A path that began with a tag would be the record's own on reading.
    return relative.startsWith(QLatin1StringView("<<")) ? QStringLiteral("./") + relative
                                                        : relative;
}

namespace {

// The attachment box's parts, each with the blanks around it; a ";"
// inside "<<...>>" belongs to the tag.
QStringList BoxParts(const QString &box) {
    // inTag is set by "<<" and cleared by ">>", so "a.pdf;<<X;Y>>.doc" gives two parts. The last
    // part is always added, so "a;" gives "a" and "", and "" gives one empty part.
    QStringList parts;
    qsizetype start = 0;
    bool inTag = false;
    for (qsizetype i = 0; i < box.size(); ++i) {
        if (box[i] == u'<' && i + 1 < box.size() && box[i + 1] == u'<')
            inTag = true;
        else if (box[i] == u'>' && i + 1 < box.size() && box[i + 1] == u'>')
            inTag = false;
        else if (box[i] == u';' && !inTag) {
            parts.append(box.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(box.mid(start));
    return parts;
}

template <typename Step> QString EachPart(const QString &box, Step step) {
    QStringList parts = BoxParts(box);
    for (QString &part : parts) {
        const QString path = part.trimmed();
        // Only the trimmed text inside the part is replaced, so the blanks around it survive the
        // round trip; empty parts stay as they are.
        if (!path.isEmpty())
            part.replace(part.indexOf(path), path.size(), step(path));
    }
    return parts.join(u';');
}

} // namespace

QString storedPaths(const QString &box, const QString &projectDir) {
    return EachPart(box, [&](const QString &path) { return storedPath(path, projectDir); });
}

QString resolvePaths(const QString &box, const QString &projectDir) {
    return EachPart(box, [&](const QString &path) { return resolvePath(path, projectDir); });
}

EFOpenError cannotOpen(const QString &path) {
    const QFileInfo info(path);
    // The first test that applies decides the cause: missing, then a folder, and otherwise
    // unreadable.
    const char *why = !info.exists() ? "no such file"
                      : info.isDir() ? "it is a folder, not a file"
                                     : "it cannot be read";
    return EFOpenError(QStringLiteral("Cannot open file %1: %2")
                           .arg(QDir::toNativeSeparators(path), QLatin1StringView(why)));
}

} // namespace ProjectFile
