#include "mail/coding/QuotedPrintable.h"
#include "mail/coding/HexDigit.h"

#include "base/Exceptions.h"
#include "base/ProcessMessages.h"

#include <QIODevice>

#include <array>

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// 1 for a byte written as it is, 3 for one written as "=XX" (RFC 2045 6.7
// rules 1 and 2). Blanks and DEL stay; a blank at the end of a hard line is
// escaped separately.
constexpr std::array<quint8, 256> makeCostTable() {
    std::array<quint8, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = (c < 32 || c == '=' || c >= 128) ? 3 : 1;
    return table;
}
constexpr std::array<quint8, 256> kCost = makeCostTable();

inline quint8 cost(char c) {
    return kCost[static_cast<unsigned char>(c)];
}
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

[[noreturn]] void paragraphTooLarge() {
    throw Exception(QStringLiteral("Paragraph is too large"));
}

ProcessMessagesThrottle &throttle() {
    thread_local ProcessMessagesThrottle t;
    return t;
}

// Writes the escaped form of [p, p + n) at `out`; returns the end. With
// `hardEnd`, a blank or tab in the last place is escaped too (rule 3).
char *escapeInto(const char *p, qsizetype n, bool hardEnd, char *out) {
    for (qsizetype i = 0; i < n; ++i) {
        const char c = p[i];
        if (cost(c) == 1 && !(hardEnd && i == n - 1 && isBlank(c))) {
            *out++ = c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            *out++ = '=';
            *out++ = kHex[b >> 4];
            *out++ = kHex[b & 15];
        }
    }
    return out;
}

// Cuts one paragraph [p, p + n) into encoded lines and hands each to
// `sink(start, length, softBreak, hardEnd)`. `softEnd` says that the
// paragraph itself ends in a soft break (an escaped lone line-break byte, or
// data that stops without a line end in exact mode).
template <class Sink> void splitParagraph(const char *p, qsizetype n, bool softEnd, Sink &&sink) {
    constexpr int kWindow = TQuotedPrintable::MaxInputPerLine;
    constexpr int kMax = TQuotedPrintable::MaxEncodedLineLength;
    qsizetype s = 0;
    bool emitted = false;
    for (;;) {
        const qsizetype r = n - s;
        if (r < kWindow) {
            // The rest may be the last line when it fits with its escapes.
            qsizetype len = softEnd ? 1 : 0;
            for (qsizetype i = s; i < n && len <= kMax; ++i)
                len += cost(p[i]);
            if (!softEnd && r > 0 && isBlank(p[n - 1]))
                len += 2;
            if (len <= kMax) {
                if (r > 0 || !softEnd || !emitted)
                    sink(p + s, r, softEnd, !softEnd);
                return;
            }
        }
        // The window: at most 65 input characters whose escaped form leaves
        // room for the soft break.
        qsizetype w = 0;
        int len = 1;
        while (w < kWindow && w < r && len + cost(p[s + w]) <= kMax)
            len += cost(p[s + w++]);
        // Break before the last blank of the window; a blank just after the
        // window counts. It starts the next line, so no line ends in a blank
        // before its soft break.
        qsizetype e = s + w;
        for (qsizetype j = s + w; j > s; --j) {
            if (j < n && p[j] == ' ') {
                e = j;
                break;
            }
        }
        sink(p + s, e - s, true, false);
        emitted = true;
        s = e;
    }
}

// Reads the data paragraph by paragraph and splits each.
template <class Sink>
void encodeData(const char *data, qsizetype size, TQuotedPrintable::LineBreaks mode, Sink &&sink) {
    const bool exact = mode == TQuotedPrintable::LineBreaks::Exact;
    ProcessMessagesThrottle &t = throttle();
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype e = pos;
        while (e < size && data[e] != '\r' && data[e] != '\n')
            ++e;
        qsizetype next;
        qsizetype len = e - pos;
        bool softEnd = false;
        if (e == size) {
            next = size;
            softEnd = exact; // no line end: keep it that way
        } else if (data[e] == '\r' && e + 1 < size && data[e + 1] == '\n') {
            next = e + 2;
        } else if (exact) {
            // A lone CR or LF is data: escaped, then a soft break.
            ++len;
            next = e + 1;
            softEnd = true;
        } else {
            next = e + 1;
        }
        if (len >= TQuotedPrintable::ParagraphSize)
            paragraphTooLarge();
        splitParagraph(data + pos, len, softEnd, sink);
        pos = next;
        t.poll();
    }
}

// Decodes one line onto the end of `out`; returns true for a soft break.
bool decodeLineInto(const QByteArray &line, QByteArray &out) {
    const char *p = line.constData();
    qsizetype n = line.size();
    // Rule 3: white space a transport may have added at the end is dropped.
    while (n > 0 && (isBlank(p[n - 1]) || p[n - 1] == '\r' || p[n - 1] == '\n'))
        --n;
    const bool soft = n > 0 && p[n - 1] == '=';
    if (soft)
        --n;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i] == '=' && i + 2 < n) {
            const int hi = HexDigitValue(p[i + 1]);
            const int lo = HexDigitValue(p[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += char(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += p[i];
    }
    return soft;
}

} // namespace

TQuotedPrintable::TQuotedPrintable(QIODevice *stream, QByteArrayList *lines, LineBreaks mode)
    : m_stream(stream), m_lines(lines), m_mode(mode) {}

void TQuotedPrintable::Encode() {
    m_stream->seek(0);
    const QByteArray data = m_stream->readAll();
    m_lines->append(EncodeBytes(data, m_mode));
}

void TQuotedPrintable::Decode() {
    const QByteArray bytes = DecodeLines(*m_lines);
    if (!bytes.isEmpty() && m_stream->write(bytes) != bytes.size())
        throw EFileError(QStringLiteral("Stream write error"));
}

QByteArrayList TQuotedPrintable::EncodeBytes(const QByteArray &data, LineBreaks mode) {
    QByteArrayList lines;
    encodeData(data.constData(), data.size(), mode,
               [&lines](const char *p, qsizetype n, bool soft, bool hardEnd) {
                   QByteArray line(n * 3 + 1, Qt::Uninitialized);
                   char *end = escapeInto(p, n, hardEnd, line.data());
                   if (soft)
                       *end++ = '=';
                   line.resize(end - line.constData());
                   lines.append(line);
               });
    return lines;
}

void TQuotedPrintable::EncodeBytesTo(const QByteArray &data, QByteArray &out, LineBreaks mode) {
    out.reserve(out.size() + data.size() + data.size() / 8 + 64);
    encodeData(data.constData(), data.size(), mode,
               [&out](const char *p, qsizetype n, bool soft, bool hardEnd) {
                   const qsizetype start = out.size();
                   out.resize(start + n * 3 + 3);
                   char *end = escapeInto(p, n, hardEnd, out.data() + start);
                   if (soft)
                       *end++ = '=';
                   *end++ = '\r';
                   *end++ = '\n';
                   out.resize(end - out.constData());
               });
}

QByteArray TQuotedPrintable::DecodeLine(const QByteArray &line, bool *softBreak) {
    QByteArray out;
    out.reserve(line.size());
    const bool soft = decodeLineInto(line, out);
    if (softBreak)
        *softBreak = soft;
    return out;
}

QByteArray TQuotedPrintable::DecodeLines(const QByteArrayList &lines) {
    QByteArray out;
    qsizetype total = 0;
    for (const QByteArray &line : lines)
        total += line.size() + 2;
    out.reserve(total);
    ProcessMessagesThrottle &t = throttle();
    qsizetype paragraphStart = 0;
    for (const QByteArray &line : lines) {
        const bool soft = decodeLineInto(line, out);
        if (out.size() - paragraphStart >= ParagraphSize - 1)
            paragraphTooLarge();
        if (!soft) {
            out += "\r\n";
            paragraphStart = out.size();
            t.poll();
        }
    }
    return out;
}
