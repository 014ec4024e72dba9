/*
 * Reads and writes the template's text lines, choosing between UTF-8 and Windows-1252. Reading
 * decodes the bytes, splits them at any line break and lets Parse take subject, format and body by
 * position. Writing joins the output of Lines with CR LF in Encode and replaces the file through
 * QSaveFile. One table serves both directions of the Windows-1252 mapping: FromWindows1252 indexes
 * it by byte, and ByteOf searches it for the reverse.
 */
#include "TemplateFile.h"

#include "base/Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

namespace TemplateFile {

namespace {

// 0x80..0x9F of Windows-1252; the undefined bytes keep their C1 control.
constexpr char16_t kHigh[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte of a character, or -1 when the code page has none.
int ByteOf(char16_t c) {
    // Below 0x80 and from 0xA0 to 0xFF the character code is the byte itself, so U+00E9 gives
    // 0xE9.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    // A linear search: a match at index i is byte 0x80 + i.
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return 0x80 + i;
    return -1;
}

bool IsAscii(const QByteArray &bytes) {
    for (const char b : bytes)
        if (static_cast<unsigned char>(b) >= 0x80)
            return false;
    return true;
}

// The UTF-8 text of the bytes, or false when they are not valid UTF-8.
bool DecodeUtf8(const QByteArray &bytes, QString *text) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString decoded = utf8.decode(bytes);
    if (utf8.hasError())
        return false;
    *text = std::move(decoded);
    return true;
}

} // namespace

QString FromWindows1252(const QByteArray &bytes) {
    // Each byte gives exactly one character, so the string is sized once and filled through
    // data().
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u < 0xA0 ? kHigh[u - 0x80] : char16_t(u));
    }
    return text;
}

bool FitsWindows1252(QStringView text) {
    for (const QChar c : text)
        if (ByteOf(c.unicode()) < 0)
            return false;
    return true;
}

QByteArray ToWindows1252(QStringView text) {
    // One byte per character, with '?' standing for any character that has no byte.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar c : text) {
        const int b = ByteOf(c.unicode());
        *out++ = b < 0 ? '?' : static_cast<char>(b);
    }
    return bytes;
}

QStringList Lines(const QString &subject, const QStringList &body, BodyFormat format) {
    QStringList lines;
    lines.reserve(body.size() + 3);
    lines << SubjectMarker << subject << BodyFormatMarker(format);
    lines += body;
    return lines;
}

QByteArray Encode(const QStringList &lines) {
    QString text;
    // The exact length, each line plus two for CR LF, so the text grows only once.
    qsizetype size = 0;
    for (const QString &line : lines)
        size += line.size() + 2;
    text.reserve(size);
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    if (FitsWindows1252(text)) {
        QByteArray bytes = ToWindows1252(text);
        // Windows-1252 bytes that happen to form valid UTF-8 ("Ã©") would
        // read back as other letters; such a text is written as UTF-8.
        QString asUtf8;
        // ASCII bytes read the same in both encodings, so they need no round-trip check.
        if (IsAscii(bytes) || !DecodeUtf8(bytes, &asUtf8))
            return bytes;
    }
    return text.toUtf8();
}

QStringList DecodeLines(const QByteArray &bytes) {
    QString text;
    // Windows-1252 decodes every byte, so it is the fallback whenever the bytes are not valid
    // UTF-8.
    if (!DecodeUtf8(bytes, &text))
        text = FromWindows1252(bytes);
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one break. For example, "a\r\n\nb" yields "a", "" and "b".
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // After a final break, start equals n, so no empty last line is added.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

Contents Parse(const QStringList &lines) {
    Contents c;
    if (lines.size() >= 2)
        c.subject = lines[1];
    if (lines.size() >= 3)
        c.format = BodyFormatOfMarker(lines[2]);
    if (lines.size() > 3)
        c.body = lines.mid(3);
    return c;
}

QStringList ReadLines(const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError::forFile(fileName);
    const QByteArray bytes = file.readAll();
    // A read that fails after a successful open is reported as the same open error.
    if (file.error() != QFileDevice::NoError)
        throw EFOpenError::forFile(fileName);
    return DecodeLines(bytes);
}

Contents Read(const QString &fileName) {
    return Parse(ReadLines(fileName));
}

void Write(const QString &fileName, const QStringList &lines) {
    const QByteArray bytes = Encode(lines);
    QSaveFile file(fileName);
    // A writable file in a folder that allows no new files is written in
    // place, as a plain write would.
    file.setDirectWriteFallback(true);
    // A short write counts as a failure. Without commit, QSaveFile discards its temporary file and
    // leaves the target untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError::forFile(fileName);
}

} // namespace TemplateFile
