/*
 * Checks how project files move through ProjectFile. write emits fourteen CRLF-terminated lines
 * under a fixed header, and read and fromLines rebuild a TProjectInfo from short, oddly cased or
 * overlong input. resolvePath, storedPath and their multi-path forms translate between absolute
 * paths and paths kept relative to the project's folder. sampleInfo supplies a fully filled
 * record. expectSame compares two records through toLines, so every field is checked by its
 * written line rather than member by member.
 */
#include "sendrun/ProjectFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Every field gets a distinct value, including a non-ASCII reply name and a merge tag in the
// attachment path, so a field written to the wrong line or dropped shows up as a difference.
TProjectInfo sampleInfo() {
    TProjectInfo p;
    p.dbTypeText = QStringLiteral("dBASE IV;");
    p.dbTypeIndex = QStringLiteral("3");
    p.listFile = QStringLiteral("/data/lists");
    p.tableName = QStringLiteral("people");
    p.filter = QStringLiteral("( NAME = 'Tavisham' )");
    p.messageFile = QStringLiteral("/data/letter.pmg");
    p.attachment = QStringLiteral("/data/<<NAME>>.pdf");
    p.server = QStringLiteral("mail.example.org");
    p.port = QStringLiteral("587");
    p.replyName = QStringLiteral("Zoë Trevannic");
    p.replyAddress = QStringLiteral("zoe@example.org");
    p.returnReceipt = true;
    // The final line repeats the attachment; the write test expects the file to end with this path
    // right after the receipt flag.
    p.attachmentAgain = p.attachment;
    return p;
}

// Comparing the toLines output checks exactly what would be written to disk, and TProjectInfo
// needs no equality operator for it.
void expectSame(const TProjectInfo &a, const TProjectInfo &b) {
    EXPECT_EQ(ProjectFile::toLines(a), ProjectFile::toLines(b));
}

TEST(ProjectFile, WritesTheFourteenLinesWithCrLf) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.pmj"));
    TProjectInfo info = sampleInfo();
    // False is set so the tail of the file can be matched as the literal text False followed by
    // the repeated attachment.
    info.returnReceipt = false;
    ProjectFile::write(path, info);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Fourteen CRLF pairs, one per line including the header: each line is terminated rather than
    // separated, so the last line ends in CRLF too.
    EXPECT_EQ(bytes.count("\r\n"), 14);
    EXPECT_TRUE(bytes.startsWith("[Posmeran Project Info]\r\ndBASE IV;\r\n3\r\n/data/lists\r\n"));
    EXPECT_TRUE(bytes.contains("\r\nZo\xeb Trevannic\r\n")); // Windows-1252
    EXPECT_TRUE(bytes.endsWith("\r\nFalse\r\n/data/<<NAME>>.pdf\r\n"));
    // Reading the written file back must give the same fourteen lines, closing the round trip.
    expectSame(ProjectFile::read(path), info);
}

TEST(ProjectFile, ReadsShortLongAndHandEditedFiles) {
    // A missing line reads as empty.
    const TProjectInfo shortOne = ProjectFile::fromLines(
        {QStringLiteral("x"), QStringLiteral("Text;"), QStringLiteral("19")});
    // Index 0 is not checked as a header, so "x" still lets the next two lines fill the type text
    // and the type index.
    EXPECT_EQ(shortOne.dbTypeIndex, QStringLiteral("19"));
    EXPECT_TRUE(shortOne.listFile.isEmpty());
    EXPECT_TRUE(shortOne.attachmentAgain.isEmpty());
    // With index 12 absent, the receipt flag falls back to false.
    EXPECT_FALSE(shortOne.returnReceipt);

    // Only "True" to the letter turns the return receipt on.
    QStringList lines = ProjectFile::toLines(sampleInfo());
    // Lower case, upper case, a digit, a leading space and an empty line all read as false: the
    // match is exact and case-sensitive, with no trimming.
    for (const char *text : {"true", "TRUE", "1", " True", ""}) {
        lines[12] = QLatin1StringView(text);
        EXPECT_FALSE(ProjectFile::fromLines(lines).returnReceipt) << text;
    }
    lines[12] = QStringLiteral("True");
    EXPECT_TRUE(ProjectFile::fromLines(lines).returnReceipt);

    // Values are cut to 4,096 characters.
    lines[8] = QString(5000, QLatin1Char('s'));
    EXPECT_EQ(ProjectFile::fromLines(lines).server.size(), ProjectFile::MaxValueLength);
}

TEST(ProjectFile, PathsAreTakenFromTheProjectsFolder) {
    QTemporaryDir dir;
    const QString here = dir.path();
    // The file beside the project is what the drive-letter paths below fall back to when it
    // exists.
    QFile(QDir(here).filePath(QStringLiteral("list.csv"))).open(QIODevice::WriteOnly);
    struct Case {
        QString stored;
        QString expected;
    };
    const QString beside = QDir(here).filePath(QStringLiteral("list.csv"));
    // An empty path stays empty and a relative path is joined to the folder and cleaned. A path
    // that is only a merge tag stays as it is, while a tag under a folder part is joined. A POSIX
    // absolute path is kept. A drive-letter path, absolute or drive-relative, becomes the file of
    // the same name beside the project when that file exists.
    const Case cases[] = {
        {QString(), QString()},
        {QStringLiteral("list.csv"), beside},
        {QStringLiteral("sub/../list.csv"), beside},
        {QStringLiteral("files/<<CITY>>.txt"),
         QDir(here).filePath(QStringLiteral("files/<<CITY>>.txt"))},
        {QStringLiteral("<<FILE>>"), QStringLiteral("<<FILE>>")},
        {QStringLiteral("/elsewhere/list.csv"), QStringLiteral("/elsewhere/list.csv")},
        {QStringLiteral("C:\\Lists\\list.csv"), beside},
        {QStringLiteral("C:list.csv"), beside},
        // Not beside the project either: kept, so the open names it.
        {QStringLiteral("C:\\Lists\\gone.csv"), QStringLiteral("C:\\Lists\\gone.csv")},
    };
    // The stored text is streamed on failure so the report names the failing case.
    for (const Case &c : cases)
        EXPECT_EQ(ProjectFile::resolvePath(c.stored, here), c.expected) << c.stored.toStdString();
}

} // namespace

namespace {

// What Save Project writes, and that reading it back gives the path again.
TEST(ProjectFile, PathsInTheProjectsFolderAreStoredRelative) {
    // The folder has a sibling named mailing-old, so the cases show that being inside the folder
    // is tested by whole path components and not by string prefix.
    const QString here = QStringLiteral("/p/mailing");
    // Paths inside the folder lose its prefix, and the folder itself becomes ".". A name that
    // starts with a merge tag gets "./" in front. Paths outside the folder, already relative,
    // tag-only, data source names and empty input all come back unchanged.
    const struct {
        const char *path, *stored;
    } cases[] = {
        {"/p/mailing/list.csv", "list.csv"},
        {"/p/mailing/sub/../tpl/a b.pmg", "tpl/a b.pmg"},
        {"/p/mailing", "."}, // a folder database: the project's folder
        {"/p/mailing/<<CITY>>.pdf", "./<<CITY>>.pdf"},
        {"/p/mailing-old/list.csv", "/p/mailing-old/list.csv"},
        {"/p/list.csv", "/p/list.csv"},
        {"/elsewhere/list.csv", "/elsewhere/list.csv"},
        {"list.csv", "list.csv"},
        {"<<FILE>>", "<<FILE>>"},
        {"MyDataSource", "MyDataSource"},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QString stored = ProjectFile::storedPath(QString::fromUtf8(c.path), here);
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.path;
        // Only absolute inputs must round-trip: resolving the stored form gives the cleaned
        // original, so "sub/.." disappears.
        if (QDir::isAbsolutePath(QString::fromUtf8(c.path))) {
            EXPECT_EQ(ProjectFile::resolvePath(stored, here),
                      QDir::cleanPath(QString::fromUtf8(c.path)))
                << c.path;
        }
    }
    // Semicolon-separated paths, with spaces around one separator, a tag holding "|" and a
    // semicolon inside << >>, and an empty item between ";;".
    const QString box =
        QStringLiteral("/p/mailing/a.pdf ; /x/b.pdf;<<DOC|c;d>>;; /p/mailing/e.pdf");
    const QString stored = ProjectFile::storedPaths(box, here);
    // Each in-folder path is shortened in place. The spacing, the empty item and the tag with its
    // inner semicolon are kept, so the tag is not split at that semicolon.
    EXPECT_EQ(stored, QStringLiteral("a.pdf ; /x/b.pdf;<<DOC|c;d>>;; e.pdf"));
    // resolvePaths must restore the exact original text, spaces included.
    EXPECT_EQ(ProjectFile::resolvePaths(stored, here), box);
}

} // namespace
