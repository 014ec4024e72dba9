/*
 * Tests TextFile's conversion between bytes and lines, and its file errors. decodeLines splits on
 * CRLF, LF or a lone CR and keeps empty lines, but yields no entry after a final terminator. It
 * drops a UTF-8 BOM and reads bytes that are not valid UTF-8 as Windows-1252. encodeLines ends
 * every line with CRLF and uses Windows-1252 when every character fits, otherwise UTF-8. readLines
 * and writeLines report failures as exceptions whose message ends with the path.
 */
#include "base/TextFile.h"
#include "base/Exceptions.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct DecodeCase {
    const char *name;
    QByteArray bytes;
    QStringList lines;
};

class TextFileDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(TextFileDecode, LinesAndEncoding) {
    EXPECT_EQ(TextFile::decodeLines(GetParam().bytes), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextFileDecode,
    ::testing::Values(
        DecodeCase{"crlf", "a\r\nb\r\n", {"a", "b"}},
        DecodeCase{"lfAndCr", "a\nb\rc", {"a", "b", "c"}},
        DecodeCase{"emptyLinesKept", "\r\n\r\nx\r\n", {"", "", "x"}}, DecodeCase{"empty", "", {}},
        DecodeCase{"utf8", "Gr\xc3\xbc\xc3\x9f \xe2\x82\xac\r\n", {QStringLiteral("Grüß €")}},
        DecodeCase{"bomDropped", "\xef\xbb\xbfhi\r\n", {"hi"}},
        // Not valid UTF-8: Windows-1252, with the euro sign and smart quotes.
        DecodeCase{"windows1252", "\x80 \x93q\x94 caf\xe9\r\n", {QStringLiteral("€ “q” café")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(TextFile, WritesWindows1252WhenEveryCharacterFitsElseUtf8) {
    // The empty QString still gets its own CRLF, so two lines give two terminators.
    EXPECT_EQ(TextFile::encodeLines({QStringLiteral("café €"), QString()}),
              QByteArray("caf\xe9 \x80\r\n\r\n"));
    EXPECT_EQ(TextFile::encodeLines({QStringLiteral("Łódź")}),
              QByteArray("\xc5\x81\xc3\xb3\x64\xc5\xba\r\n"));
    // Each list must survive a round trip unchanged. This covers the Windows-1252 form, the UTF-8
    // form with characters outside Windows-1252, and the empty list, which must decode back to no
    // lines.
    for (const QStringList &lines :
         {QStringList{QStringLiteral("café €"), QStringLiteral("x")},
          QStringList{QStringLiteral("Łódź"), QStringLiteral("日本")}, QStringList{}})
        EXPECT_EQ(TextFile::decodeLines(TextFile::encodeLines(lines)), lines);
}

TEST(TextFile, FileErrorsNameTheFile) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.pmj"));
    try {
        TextFile::readLines(missing);
        FAIL() << "no error";
    } catch (const EFOpenError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot open file ") + missing);
    }
    // Creation fails here because the parent folders do not exist, which raises EFCreateError
    // rather than EFOpenError.
    const QString bad = dir.filePath(QStringLiteral("no/such/folder/x.pmj"));
    try {
        TextFile::writeLines(bad, {QStringLiteral("x")});
        FAIL() << "no error";
    } catch (const EFCreateError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create file ") + bad);
    }
    const QString good = dir.filePath(QStringLiteral("x.pmj"));
    TextFile::writeLines(good, {QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(TextFile::readLines(good), (QStringList{"a", "b"}));
}

} // namespace
