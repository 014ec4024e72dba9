/*
 * Encodes and decodes Base64 with a decode table built at compile time. The table maps each byte
 * to its 6-bit value, or to a pad, blank or invalid mark. Both encoders go through encodeInto,
 * which turns three bytes into four characters and pads the last group. Decoding runs through
 * TBase64Decoder, whose bit, count and pad fields carry a partial group from one AddLine call to
 * the next until Finish flushes and resets them. DecodeBase64Line builds a fresh decoder for a
 * single line. Every public entry polls a thread-local ProcessMessagesThrottle.
 */
#include "mail/coding/Base64.h"

#include "base/ProcessMessages.h"
#include "mail/coding/CodingErrors.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// All three marks are above 63, so a single test of v >= 64 catches every non-alphabet byte, and
// the decoders can still tell pad, blank and invalid apart.
constexpr quint8 kInvalid = 0xFE;
constexpr quint8 kPad = 0xFF;
constexpr quint8 kSpace = 0xFD;

// Every entry starts as invalid; then the 64 alphabet characters get their index, "=" gets the pad
// mark and the four blanks get the space mark.
constexpr std::array<quint8, 256> makeDecodeTable() {
    std::array<quint8, 256> table{};
    for (auto &v : table)
        v = kInvalid;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<quint8>(i);
    table['='] = kPad;
    table[' '] = kSpace;
    table['\t'] = kSpace;
    table['\r'] = kSpace;
    table['\n'] = kSpace;
    return table;
}

constexpr std::array<quint8, 256> kDecode = makeDecodeTable();

[[noreturn]] void invalidCharacter() {
    throw EMessageParserError(QStringLiteral("Invalid Character"));
}

ProcessMessagesThrottle &throttle() {
    // Each thread gets its own throttle object, created on its first use.
    thread_local ProcessMessagesThrottle t;
    return t;
}

// Writes the Base64 text of `size` bytes at `out`; returns the end.
char *encodeInto(const unsigned char *in, qsizetype size, char *out) {
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        // Packs three bytes into 24 bits and emits four 6-bit fields, highest first; "Man" is
        // 0x4D616E, which gives 19, 22, 5 and 46, that is "TWFu".
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    // One leftover byte gives two characters and "==" ("M" becomes "TQ=="); two leftover bytes
    // give three characters and "=".
    const qsizetype rest = size - i;
    if (rest == 1) {
        const quint32 v = quint32(in[i]) << 16;
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (rest == 2) {
        const quint32 v = (quint32(in[i]) << 16) | (quint32(in[i + 1]) << 8);
        *out++ = kAlphabet[(v >> 18) & 63];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = '=';
    }
    return out;
}

} // namespace

quint8 Base64Value(char c) {
    const quint8 v = kDecode[static_cast<unsigned char>(c)];
    // The pad is tested before the range check, which would otherwise reject it.
    if (v == kPad)
        return 255;
    if (v >= 64)
        invalidCharacter();
    return v;
}

QByteArray EncodeBase64Line(const QByteArray &bytes) {
    throttle().poll();
    // The exact encoded length, so nothing is trimmed afterwards: 4 bytes give (4+2)/3*4 = 8
    // characters.
    QByteArray out((bytes.size() + 2) / 3 * 4, Qt::Uninitialized);
    encodeInto(reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size(),
               out.data());
    return out;
}

void EncodeBase64Lines(const char *data, qsizetype size, QByteArray &out, int bytesPerLine) {
    if (size <= 0)
        return;
    // A line width of zero or less would never advance the loop, so it falls back to 57.
    if (bytesPerLine <= 0)
        bytesPerLine = 57;
    // Rounds up: 100 bytes at 57 per line make 2 lines.
    const qsizetype lines = (size + bytesPerLine - 1) / bytesPerLine;
    const qsizetype start = out.size();
    // Grows out once for all lines, each followed by CR LF, so the loop writes through a raw
    // pointer; the final resize trims the unused tail.
    out.resize(start + (size + 2) / 3 * 4 + lines * 2 + 8);
    char *p = out.data() + start;
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    ProcessMessagesThrottle &t = throttle();
    // Each chunk is encoded on its own, so only the last line can carry "=" padding when the width
    // is a multiple of 3.
    for (qsizetype done = 0; done < size; done += bytesPerLine) {
        const qsizetype chunk = qMin<qsizetype>(bytesPerLine, size - done);
        p = encodeInto(in + done, chunk, p);
        *p++ = '\r';
        *p++ = '\n';
        t.poll();
    }
    out.resize(p - out.constData());
}

QByteArray EncodeBase64Lines(const QByteArray &data, int bytesPerLine) {
    QByteArray out;
    EncodeBase64Lines(data.constData(), data.size(), out, bytesPerLine);
    return out;
}

QByteArray DecodeBase64Line(const QByteArray &line) {
    throttle().poll();
    qsizetype begin = 0;
    qsizetype end = line.size();
    // Strips leading and trailing bytes that the table marks as blanks.
    while (begin < end && kDecode[static_cast<unsigned char>(line[begin])] == kSpace)
        ++begin;
    while (end > begin && kDecode[static_cast<unsigned char>(line[end - 1])] == kSpace)
        --end;
    TBase64Decoder decoder;
    QByteArray out;
    out.reserve((end - begin) / 4 * 3 + 3);
    // Blanks inside the line are not allowed here, unlike in a whole body.
    for (qsizetype i = begin; i < end; ++i) {
        // Any blank still left is inside the line. TBase64Decoder would skip it, so it is rejected
        // here.
        if (kDecode[static_cast<unsigned char>(line[i])] == kSpace)
            invalidCharacter();
    }
    // A trailing group of two or three characters is flushed by Finish: "TWE" leaves three
    // characters and gives "Ma".
    decoder.AddLine(line.mid(begin, end - begin), out);
    out += decoder.Finish();
    return out;
}

QByteArray TBase64Decoder::AddLine(const QByteArray &line) {
    QByteArray out;
    AddLine(line, out);
    return out;
}

void TBase64Decoder::AddLine(const QByteArray &line, QByteArray &out) {
    throttle().poll();
    const qsizetype start = out.size();
    // At most 3 bytes per 4 characters, plus 3 more for a group carried over from the previous
    // line; the buffer is cut back to what was written.
    out.resize(start + (line.size() + 3) / 4 * 3 + 3);
    char *p = out.data() + start;
    for (const char ch : line) {
        const quint8 v = kDecode[static_cast<unsigned char>(ch)];
        if (v < 64) {
            // Once a group has seen "=", only further pads may finish it.
            if (m_pads > 0) // data after a pad: the padded group is over
                invalidCharacter();
            m_bits = (m_bits << 6) | v;
            // Four characters make 24 bits; char() keeps the low 8 bits of each shift.
            if (++m_count == 4) {
                *p++ = char(m_bits >> 16);
                *p++ = char(m_bits >> 8);
                *p++ = char(m_bits);
                m_bits = 0;
                m_count = 0;
            }
        } else if (v == kPad) {
            // "=" may only stand in the third and fourth place of a group.
            if (m_count + m_pads < 2)
                invalidCharacter();
            // "xx==" holds 12 bits, and its top 8 are bits >> 4 ("TQ==" gives "M"). "xxx=" holds
            // 18 bits, giving bytes >> 10 and >> 2.
            if (++m_pads + m_count == 4) {
                if (m_count == 2) {
                    *p++ = char(m_bits >> 4);
                } else {
                    *p++ = char(m_bits >> 10);
                    *p++ = char(m_bits >> 2);
                }
                m_bits = 0;
                m_count = 0;
                m_pads = 0;
            }
        } else if (v == kSpace) {
            continue;
        } else {
            // Cuts out back to the bytes completed so far, so the throw leaves no uninitialised
            // tail.
            out.resize(p - out.constData());
            invalidCharacter();
        }
    }
    out.resize(p - out.constData());
}

QByteArray TBase64Decoder::Finish() {
    QByteArray out;
    // Without padding, two leftover characters give one byte, three give two, and a single
    // leftover character gives nothing.
    if (m_pads == 0) {
        if (m_count == 2) {
            out += char(m_bits >> 4);
        } else if (m_count == 3) {
            out += char(m_bits >> 10);
            out += char(m_bits >> 2);
        }
    } else if (m_count + m_pads == 3 && m_count == 2) {
        out += char(m_bits >> 4); // "xx=" without its second pad
    }
    // Clears the state so that the decoder can start a new body.
    m_bits = 0;
    m_count = 0;
    m_pads = 0;
    return out;
}
