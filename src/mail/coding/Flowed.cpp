#include "mail/coding/Flowed.h"

#include <algorithm>

namespace {

const QByteArray kSignature = QByteArrayLiteral("-- ");

// RFC 3676 4.4: a line beginning with a blank, "From " or ">" is stuffed,
// so that a reader never takes it for a quote or unstuffs real text.
bool needsStuffing(QByteArrayView line) {
    return line.startsWith(' ') || line.startsWith('>') || line.startsWith("From ");
}

QByteArray stuffed(QByteArrayView line) {
    QByteArray out;
    out.reserve(line.size() + 1);
    if (needsStuffing(line))
        out += ' ';
    out += line;
    return out;
}

// The paragraph as a fixed line: without its trailing blanks, unless it is
// the signature separator.
QByteArrayView trimmedEnd(const QByteArray &paragraph) {
    if (paragraph == kSignature)
        return paragraph;
    qsizetype n = paragraph.size();
    while (n > 0 && paragraph[n - 1] == ' ')
        --n;
    return QByteArrayView(paragraph).first(n);
}

} // namespace

namespace Flowed {

QByteArrayList EncodeParagraph(const QByteArray &paragraph, int width) {
    const QByteArrayView text = trimmedEnd(paragraph);
    const qsizetype n = text.size();
    QByteArrayList lines;
    qsizetype s = 0;
    for (;;) {
        const QByteArrayView rest = text.sliced(s);
        const qsizetype room = width - (needsStuffing(rest) ? 1 : 0);
        if (rest.size() <= room) {
            lines.append(stuffed(rest));
            return lines;
        }
        // A break point e: the line [s, e) ends in a blank and the next one
        // starts with a non-blank, so a run of blanks is never cut and the
        // soft break is the run's last blank. The last break point within
        // the room; else, for a word longer than the room, the first one
        // after it.
        // A flowed line reading "-- " would be taken for the signature
        // separator, a fixed line (4.3): no break there.
        const auto breaksAt = [&](qsizetype j) {
            return text[j - 1] == ' ' && text[j] != ' ' && text.sliced(s, j - s) != kSignature;
        };
        qsizetype e = -1;
        for (qsizetype j = s + room; j > s && e < 0; --j)
            if (breaksAt(j))
                e = j;
        for (qsizetype j = std::max(s + room + 1, s + 1); j < n && e < 0; ++j)
            if (breaksAt(j))
                e = j;
        if (e < 0) {
            lines.append(stuffed(rest));
            return lines;
        }
        lines.append(stuffed(text.sliced(s, e - s)));
        s = e;
    }
}

QByteArrayList Encode(const QByteArrayList &paragraphs, int width) {
    QByteArrayList lines;
    lines.reserve(paragraphs.size());
    for (const QByteArray &paragraph : paragraphs)
        lines += EncodeParagraph(paragraph, width);
    return lines;
}

QByteArrayList Decode(const QByteArrayList &lines) {
    QByteArrayList paragraphs;
    bool joining = false;
    for (const QByteArray &wire : lines) {
        const QByteArray line = wire.startsWith(' ') ? wire.mid(1) : wire;
        if (joining)
            paragraphs.last() += line;
        else
            paragraphs.append(line);
        joining = line.endsWith(' ') && line != kSignature;
    }
    return paragraphs;
}

} // namespace Flowed
