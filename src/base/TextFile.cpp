/*
 * Converts between bytes and lines for the program's text files. Reading takes UTF-8 when the
 * bytes decode without error, and Windows-1252 otherwise. Writing tries Windows-1252 first and
 * falls back to UTF-8. readLines and writeLines add file access around decodeLines and
 * encodeLines.
 */
#include "TextFile.h"

#include "Exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <array>

namespace {

// Bytes 0x80 to 0x9F of Windows-1252; the rest is Latin-1.
constexpr std::array<char16_t, 32> HighControls{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool isValidUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    // Only the error flag matters here; the caller decodes the bytes again.
    return !decoder.hasError();
}

} // namespace

namespace TextFile {

QString fromWindows1252(const QByteArray &bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? QChar(HighControls[b - 0x80]) : QChar(b);
    }
    return text;
}

bool toWindows1252(const QString &text, QByteArray *bytes) {
    QByteArray out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        // ASCII and 0xA0–0xFF keep their value; any other character must be in the table, where
        // index i becomes byte 0x80 + i.
        if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
            out.append(char(u));
            continue;
        }
        qsizetype found = -1;
        for (size_t i = 0; i < HighControls.size(); ++i)
            if (HighControls[i] == u)
                found = qsizetype(i);
        // One unmappable character fails the whole text and leaves *bytes untouched.
        if (found < 0)
            return false;
        out.append(char(0x80 + found));
    }
    *bytes = out;
    return true;
}

QStringList decodeLines(const QByteArray &bytes) {
    QString text;
    if (isValidUtf8(bytes)) {
        text = QString::fromUtf8(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        text = fromWindows1252(bytes);
    }
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        // CR then LF is one line end: "a\r\nb" gives "a","b", but "a\r\rb" gives "a","","b".
        if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // Text after the last line end becomes a line; "a\n" gives only "a".
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QByteArray encodeLines(const QStringList &lines) {
    QString text;
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");
    QByteArray bytes;
    // The whole text is tried at once, so one unmappable character makes the entire file UTF-8.
    if (toWindows1252(text, &bytes))
        return bytes;
    return text.toUtf8();
}

QStringList readLines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EFOpenError::forFile(path);
    return decodeLines(file.readAll());
}

void writeLines(const QString &path, const QStringList &lines) {
    QSaveFile file(path);
    const QByteArray bytes = encodeLines(lines);
    // The old file is replaced only by commit, after every byte is written; any failure throws
    // instead.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EFCreateError::forFile(path);
}

} // namespace TextFile
