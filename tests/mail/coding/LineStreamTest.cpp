/*
 * Tests TLineStream, which splits a byte buffer into lines at CRLF, CR or LF and then hands back a
 * fixed end marker until Reset rewinds it; data comes from the constructor, SetData or LoadFrom on
 * a QIODevice.
 */
#include "mail/LineStream.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

// ReadLine returns false at the end and leaves the end marker in its argument.
QByteArrayList readAll(TLineStream &stream) {
    QByteArrayList lines;
    QByteArray line;
    while (stream.ReadLine(line))
        lines.append(line);
    EXPECT_TRUE(stream.EndOfLines());
    EXPECT_EQ(line, TLineStream::EndMarker());
    return lines;
}

// A final line end adds no empty line, LF followed by CRLF makes one empty line, and zero bytes
// stay inside a line.
TEST(LineStream, SplitsAtEveryKindOfLineEnd) {
    const std::pair<QByteArray, QByteArrayList> cases[] = {
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {"a\rb\nc\r\n\r\nd\n\ne", {"a", "b", "c", "", "d", "", "e"}},
        {"a\n\r\nb", {"a", "", "b"}},
        {QByteArray("x\0y\r\n", 5), {QByteArray("x\0y", 3)}},
    };
    for (const auto &[data, lines] : cases) {
        TLineStream stream(data);
        EXPECT_EQ(readAll(stream), lines) << data.constData();
    }
}

TEST(LineStream, EndMarkerRepeatsUntilReset) {
    TLineStream stream;
    stream.SetData("a\r\nb");
    EXPECT_EQ(stream.ReadLine(), QByteArray("a"));
    EXPECT_EQ(stream.ReadLine(), QByteArray("b"));
    // EndOfLines turns true only after a read has returned the marker, which here equals four 0xFF
    // bytes.
    EXPECT_FALSE(stream.EndOfLines());
    EXPECT_EQ(stream.ReadLine(), QByteArray(4, char(0xFF)));
    EXPECT_TRUE(stream.EndOfLines());
    EXPECT_EQ(stream.ReadLine(), TLineStream::EndMarker());
    stream.Reset();
    EXPECT_FALSE(stream.EndOfLines());
    EXPECT_EQ(stream.ReadLine(), QByteArray("a"));
}

TEST(LineStream, LongLinesComeBackWhole) {
    // One line across the old 16 KB chunk boundary, one far longer than a chunk.
    const QByteArray first(16380, 'a');
    const QByteArray second(100000, 'b');
    QBuffer device;
    device.setData(first + "\r\n" + second + "\r\nend");
    device.open(QIODevice::ReadOnly);
    device.seek(10); // loaded from the start whatever the position
    TLineStream stream;
    stream.LoadFrom(&device);
    EXPECT_EQ(readAll(stream), (QByteArrayList{first, second, "end"}));
    EXPECT_EQ(stream.Position(), stream.Data().size());
}

} // namespace
