/*
 * Helpers for building messages: splitting an address into display name and address, typing a file
 * by its extension through Qt's MIME database, writing lines with CR LF ends, shortening file
 * names and splitting text into lines. Names and addresses are cut to 255 bytes and file names to
 * a byte limit, each cut moved back to the start of a UTF-8 sequence.
 */
#include "mail/MailUtils.h"

#include "base/Exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

#include <algorithm>

namespace {

constexpr qsizetype kShortText = 255;

// Cuts a label at 255 bytes without splitting a UTF-8 sequence.
QByteArray shortText(const QByteArray &text) {
    if (text.size() <= kShortText)
        return text;
    qsizetype n = kShortText;
    // text[n] is the first byte dropped; while it is a continuation byte (10xxxxxx), the cut moves
    // back, so the kept part ends on a whole character.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.left(n);
}
} // namespace

QByteArray StripQuotes(const QByteArray &text) {
    QByteArray s = text.trimmed();
    qsizetype b = 0;
    while (b < s.size() && s[b] == '"')
        ++b;
    qsizetype e = s.size();
    // e stops at b, so a text of quotes alone gives an empty result.
    while (e > b && s[e - 1] == '"')
        --e;
    return s.mid(b, e - b);
}

void ParseAddress(const QByteArray &text, QByteArray &name, QByteArray &address) {
    // The "<" of the address, not one inside a quoted display name.
    qsizetype open = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == '<' && !quoted) {
            open = i;
            break;
        }
    }
    if (open < 0)
        open = text.indexOf('<');
    if (open >= 0) {
        const qsizetype close = text.indexOf('>', open);
        if (close < 0)
            throw Exception(QStringLiteral("Unable to parse email address"));
        address = shortText(StripQuotes(text.mid(open + 1, close - open - 1)));
        name = shortText(StripQuotes(text.left(open) + text.mid(close + 1)));
        return;
    }
    const qsizetype paren = text.indexOf('(');
    if (paren >= 0) {
        QByteArray comment = text.mid(paren + 1).trimmed();
        if (comment.endsWith(')'))
            comment.chop(1);
        address = shortText(StripQuotes(text.left(paren)));
        name = shortText(StripQuotes(comment));
        return;
    }
    address = shortText(text);
    name.clear();
}

QByteArray ContentTypeOfFile(const QString &fileName) {
    static const QByteArray fallback = QByteArrayLiteral("application/octet-stream");
    // Only the extension decides: "README" or "Makefile" must not be typed by
    // their whole names.
    const QString base = QFileInfo(fileName).fileName();
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot < 0 || dot == base.size() - 1)
        return fallback;
    const QMimeDatabase db;
    // Only the extension goes to the database, behind a one-letter stem, so "x.PNG" is looked up
    // as "f.PNG".
    const QList<QMimeType> types = db.mimeTypesForFileName(QStringLiteral("f") + base.mid(dot));
    if (types.isEmpty() || types.first().name().isEmpty())
        return fallback;
    return types.first().name().toUtf8();
}

QByteArray ContentTypeOfFile(const QByteArray &utf8FileName) {
    return ContentTypeOfFile(QString::fromUtf8(utf8FileName));
}

void SaveLinesToFile(const QByteArrayList &lines, const QString &fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError::forFile(fileName);
    QByteArray all;
    qsizetype total = 0;
    for (const QByteArray &line : lines)
        total += line.size() + 2;
    all.reserve(total);
    for (const QByteArray &line : lines) {
        all += line;
        all += "\r\n";
    }
    // A short write or a failed flush throws, so a partly written file is reported.
    if (file.write(all) != all.size() || !file.flush())
        throw EFileError(QStringLiteral("Cannot write file %1").arg(fileName));
}

void SaveLinesToFile(const QStringList &lines, const QString &fileName) {
    QByteArrayList bytes;
    bytes.reserve(lines.size());
    for (const QString &line : lines)
        bytes.append(line.toUtf8());
    SaveLinesToFile(bytes, fileName);
}

QByteArray FitFileName(const QByteArray &name, qsizetype maxBytes) {
    if (name.size() <= maxBytes)
        return name;
    const qsizetype slash = std::max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
    const qsizetype dot = name.lastIndexOf('.');
    QByteArray extension;
    // The extension is kept only when its dot comes after the last separator with at least one
    // byte between them, and it is at most 33 bytes with the dot.
    if (dot > slash + 1 && name.size() - dot <= 33)
        extension = name.mid(dot);
    // With maxBytes 20 and ".pdf", 16 bytes of the name stay before the extension, fewer when byte
    // 16 continues a UTF-8 sequence.
    qsizetype n = maxBytes - extension.size();
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.left(n) + extension;
}

QByteArrayList SplitTextLines(const QByteArray &text) {
    QByteArrayList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.append(text.mid(start, i - start));
        // CR LF counts as one line end; a text ending in a line end adds no empty last line.
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}
