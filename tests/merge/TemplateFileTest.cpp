#include "merge/TemplateFile.h"

#include "base/Exceptions.h"
#include "merge/TagCaption.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds from a null-terminated literal, so expected bytes must contain no NUL; the NUL test
// builds its array with an explicit length.
QByteArray Bytes(const char *text) {
    return QByteArray(text);
}

// Test literals are UTF-8 byte strings, and this turns them into QString.
QString U(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// One save case: the subject and body lines as UTF-8, and the exact bytes Encode must give.
struct SaveCase {
    const char *name;
    const char *subject;
    std::vector<const char *> body;
    QByteArray expected;
};

class TemplateSave : public ::testing::TestWithParam<SaveCase> {};

// Each case checks the encoding and that DecodeLines and Parse give back the same subject and
// body.
TEST_P(TemplateSave, WritesTheLinesByteForByte) {
    const SaveCase &c = GetParam();
    QStringList body;
    for (const char *line : c.body)
        body.append(U(line));
    const QStringList lines = TemplateFile::Lines(U(c.subject), body);
    EXPECT_EQ(TemplateFile::Encode(lines), c.expected);
    // What is written reads back as it was.
    const TemplateFile::Contents back = TemplateFile::Parse(TemplateFile::DecodeLines(c.expected));
    EXPECT_EQ(back.subject, U(c.subject));
    EXPECT_EQ(back.body, body);
}

// An empty body still writes the "Message:" line, so the smallest file is three CRLF-ended lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateSave,
    ::testing::Values(
        SaveCase{"SubjectAndTwoLines",
                 "Hello <<NAME>>",
                 {"Dear <<NAME>>,", "Bye"},
                 Bytes("Subject:\r\nHello <<NAME>>\r\nMessage:\r\nDear <<NAME>>,\r\nBye\r\n")},
        SaveCase{"EmptySubjectAndBody", "", {}, Bytes("Subject:\r\n\r\nMessage:\r\n")},
        SaveCase{"EmptyLinesKept",
                 "S",
                 {"", "a", ""},
                 Bytes("Subject:\r\nS\r\nMessage:\r\n\r\na\r\n\r\n")},
        // Letters of the Windows code page are written in it.
        SaveCase{"Windows1252",
                 "Caf\xc3\xa9 \xe2\x82\xac",
                 {"\xe2\x80\x9cQuoted\xe2\x80\x9d \xc3\xbc"},
                 Bytes("Subject:\r\nCaf\xe9 \x80\r\nMessage:\r\n\x93Quoted\x94 \xfc\r\n")},
        // A character outside it makes the whole file UTF-8.
        SaveCase{"Utf8WhenACharacterDoesNotFit",
                 "\xce\xa9mega caf\xc3\xa9",
                 {"\xe2\x86\x92"},
                 Bytes("Subject:\r\n\xce\xa9mega caf\xc3\xa9\r\nMessage:\r\n\xe2\x86\x92\r\n")},
        // "Ã©" in Windows-1252 is C3 A9, valid UTF-8 for "é": written as
        // UTF-8 so that it reads back unchanged.
        SaveCase{"Windows1252BytesThatLookLikeUtf8",
                 "\xc3\x83\xc2\xa9",
                 {},
                 Bytes("Subject:\r\n\xc3\x83\xc2\xa9\r\nMessage:\r\n")},
        // The bytes Windows-1252 leaves undefined keep their C1 control.
        SaveCase{"UndefinedBytesRoundTrip",
                 "a\xc2\x81z",
                 {"\xc2\x9d"},
                 Bytes("Subject:\r\na\x81z\r\nMessage:\r\n\x9d\r\n")}),
    [](const auto &info) { return std::string(info.param.name); });

// One read case: raw file bytes and the subject and body that Parse must give.
struct ReadCase {
    const char *name;
    QByteArray file;
    const char *subject;
    std::vector<const char *> body;
};

class TemplateRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TemplateRead, TakesLineTwoAndTheLinesFromFour) {
    const ReadCase &c = GetParam();
    const TemplateFile::Contents got = TemplateFile::Parse(TemplateFile::DecodeLines(c.file));
    EXPECT_EQ(got.subject, U(c.subject));
    QStringList body;
    for (const char *line : c.body)
        body.append(U(line));
    EXPECT_EQ(got.body, body);
}

// Trace for "LineFeedsAndLoneReturns": LF, lone CR and CRLF all end a line, so the file splits
// into "Subject:", "S", "Message:", "a", "", "b". The two CRs after "a" leave an empty line, and
// the final LF makes no extra empty line.
INSTANTIATE_TEST_SUITE_P(
    Cases, TemplateRead,
    ::testing::Values(
        ReadCase{"MarkersNotExamined",
                 Bytes("X\r\nThe subject\r\nY\r\nb1\r\nb2\r\n"),
                 "The subject",
                 {"b1", "b2"}},
        ReadCase{"OneLine", Bytes("Subject:\r\n"), "", {}}, ReadCase{"Empty", Bytes(""), "", {}},
        ReadCase{"TwoLines", Bytes("Subject:\r\nOnly"), "Only", {}},
        ReadCase{"NoFinalBreak", Bytes("Subject:\r\nS\r\nMessage:\r\nlast"), "S", {"last"}},
        ReadCase{"LineFeedsAndLoneReturns",
                 Bytes("Subject:\nS\rMessage:\na\r\rb\n"),
                 "S",
                 {"a", "", "b"}},
        // A subject of any width is line 2 whole.
        ReadCase{"LongSubjectWhole",
                 Bytes("Subject:\r\n"
                       "A very long subject that is far wider than any editor would ever be "
                       "shown on the screen\r\nMessage:\r\nBody\r\n"),
                 "A very long subject that is far wider than any editor would ever be shown on "
                 "the screen",
                 {"Body"}},
        ReadCase{"Windows1252File",
                 Bytes("Subject:\r\nGr\xfc\xdf \x80\r\nMessage:\r\n\x85\r\n"),
                 "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac",
                 {"\xe2\x80\xa6"}},
        ReadCase{"Utf8File",
                 Bytes("Subject:\r\nGr\xc3\xbc\xc3\x9f\r\nMessage:\r\n"),
                 "Gr\xc3\xbc\xc3\x9f",
                 {}},
        ReadCase{"Utf8ByteOrderMarkDropped",
                 Bytes("\xef\xbb\xbfSubject:\r\nS\r\nMessage:\r\n"),
                 "S",
                 {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TemplateRead, NulInsideALineIsKept) {
    const auto got = TemplateFile::Parse(TemplateFile::DecodeLines(QByteArray("x\r\na\0b", 6)));
    EXPECT_EQ(got.subject, QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b")));
}

// Every byte must decode and encode back to itself, so no file content is changed by a read
// followed by a save. U+0100 is beyond this code page, so FitsWindows1252 must reject it.
TEST(Windows1252, EveryByteReadsAndWritesBack) {
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    const QString text = TemplateFile::FromWindows1252(all);
    EXPECT_TRUE(TemplateFile::FitsWindows1252(text));
    EXPECT_EQ(TemplateFile::ToWindows1252(text), all);
    EXPECT_FALSE(TemplateFile::FitsWindows1252(QStringLiteral("\u0100")));
}

// Each test gets a fresh temporary folder, removed with the fixture.
class TemplateFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char *name) const { return dir.filePath(QLatin1StringView(name)); }
};

TEST_F(TemplateFiles, WriteThenReadKeepsEverything) {
    const QString file = path("letter.pmg");
    const QStringList body = {U("Dear <<NAME>>,"), U(""), U("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac")};
    TemplateFile::Write(file, TemplateFile::Lines(U("Hi <<NAME>>"), body));
    const TemplateFile::Contents back = TemplateFile::Read(file);
    EXPECT_EQ(back.subject, U("Hi <<NAME>>"));
    EXPECT_EQ(back.body, body);
    // Writing again replaces the content.
    TemplateFile::Write(file, TemplateFile::Lines(U("x"), {}));
    // Reading the raw bytes shows the second Write truncated the file, not appended to it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), Bytes("Subject:\r\nx\r\nMessage:\r\n"));
}

// Each format is written to the same path in turn, and each Write replaces the last. The body
// mixes Markdown, HTML with quotes and "&", a default tag and empty lines, and must come back
// untouched.
TEST_F(TemplateFiles, EachFormatSavedAndReopenedByteExact) {
    const QStringList body = {U("# Hello <<NAME|friend>>"), U(""),
                              U("<p class=\"x\">Caf\xc3\xa9 & <b>more</b></p>"), U("")};
    const struct {
        BodyFormat format;
        QByteArray marker;
    } cases[] = {{BodyFormat::Plain, "Message:"},
                 {BodyFormat::Markdown, "Message (Markdown):"},
                 {BodyFormat::Html, "Message (HTML):"}};
    for (const auto &c : cases) {
        const QString file = path("format.pmg");
        TemplateFile::Write(file, TemplateFile::Lines(U("S <<A>>"), body, c.format));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        f.close();
        EXPECT_TRUE(
            bytes.startsWith(QByteArray("Subject:\r\nS <<A>>\r\n" + c.marker + "\r\n# Hello")))
            << bytes.constData();
        const TemplateFile::Contents back = TemplateFile::Read(file);
        EXPECT_EQ(back.format, c.format) << c.marker.constData();
        EXPECT_EQ(back.subject, U("S <<A>>"));
        EXPECT_EQ(back.body, body);
        // Saved again from what was read: the same bytes.
        EXPECT_EQ(TemplateFile::Encode(TemplateFile::Lines(back.subject, back.body, back.format)),
                  bytes);
    }
}

TEST(TemplateRead, OnlyTheExactFormatMarkersChooseAFormat) {
    const struct {
        const char *line3;
        BodyFormat format;
    } cases[] = {{"Message:", BodyFormat::Plain},
                 {"Y", BodyFormat::Plain}, // a file of the original program
                 {"message (markdown):", BodyFormat::Plain},
                 {"Message (Markdown): ", BodyFormat::Plain},
                 {"Message (Markdown):", BodyFormat::Markdown},
                 {"Message (HTML):", BodyFormat::Html}};
    for (const auto &c : cases)
        EXPECT_EQ(TemplateFile::Parse({U("Subject:"), U("s"), U(c.line3), U("b")}).format, c.format)
            << c.line3;
    EXPECT_EQ(TemplateFile::Parse({U("Subject:"), U("s")}).format, BodyFormat::Plain);
}

// Opening a missing file or a folder for reading is an open error. Creating a file in a missing
// folder, or at a folder's path, is a create error.
TEST_F(TemplateFiles, UnreadableAndUnwritableFilesNameTheFile) {
    const struct {
        QString file;
        bool write;
        QString message;
    } cases[] = {
        {path("missing.pmg"), false, QStringLiteral("Cannot open file ")},
        {dir.path(), false, QStringLiteral("Cannot open file ")},
        {path("no-folder/x.pmg"), true, QStringLiteral("Cannot create file ")},
        {dir.path(), true, QStringLiteral("Cannot create file ")},
    };
    for (const auto &c : cases) {
        try {
            if (c.write)
                TemplateFile::Write(c.file, TemplateFile::Lines(QStringLiteral("s"), {}));
            else
                TemplateFile::Read(c.file);
            ADD_FAILURE() << qPrintable(c.file) << " did not fail";
        } catch (const EFileError &e) {
            // The message is the fixed prefix followed by the native-separator path, with nothing
            // after.
            EXPECT_EQ(e.message(), c.message + QDir::toNativeSeparators(c.file));
            // Write failures must be EFCreateError and read failures must not, so callers can
            // catch the two apart.
            EXPECT_EQ(c.write, dynamic_cast<const EFCreateError *>(&e) != nullptr);
        }
    }
}

// In menu text "&" marks a shortcut, so MenuText doubles each ampersand to show it literally, and
// TagOf halves each pair back to the tag.
TEST(TagCaption, MenuTextShowsTheTagAndGivesItBack) {
    const struct {
        const char *tag;
        const char *menu;
    } cases[] = {{"<<EMAILID>>", "<<EMAILID>>"}, {"<<A&B>>", "<<A&&B>>"}, {"<<&&>>", "<<&&&&>>"}};
    for (const auto &c : cases) {
        EXPECT_EQ(TagCaption::MenuText(U(c.tag)), U(c.menu));
        EXPECT_EQ(TagCaption::TagOf(U(c.menu)), U(c.tag));
    }
    // A text set without doubling gives its tag as it stands.
    EXPECT_EQ(TagCaption::TagOf(U("<<A&B>>")), U("<<A&B>>"));
}

} // namespace
