/*
 * Encodes and decodes single uuencoded lines and reads the "begin" line that opens a uuencoded
 * file. Encoding packs each three bytes into a 24-bit value and writes four 6-bit characters
 * through uuChar; decoding maps each character back through UUValue, which throws on anything
 * outside the alphabet. Both line coders poll a per-thread ProcessMessagesThrottle on every call.
 */
#include "mail/coding/UUCode.h"

#include "base/ProcessMessages.h"
#include "mail/coding/CodingErrors.h"

namespace {

// Zero becomes the grave accent rather than the blank (32), so an encoded line never holds a blank
// that trailing-space stripping could remove.
inline char uuChar(quint32 v) {
    return v == 0 ? '`' : char(v + 32);
}

ProcessMessagesThrottle &throttle() {
    thread_local ProcessMessagesThrottle t;
    return t;
}

inline bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

quint8 UUValue(char c) {
    // The blank is read as 0 as well as the grave accent.
    if (c == '`' || c == ' ')
        return 0;
    const auto u = static_cast<unsigned char>(c);
    if (u >= 33 && u <= 95)
        return quint8(u - 32);
    throw EMessageParserError(QStringLiteral("Invalid Character"));
}

QByteArray EncodeUULine(const QByteArray &bytes) {
    throttle().poll();
    const qsizetype n = bytes.size();
    if (n > 63)
        throw Exception(QStringLiteral("A uuencoded line holds at most 63 bytes"));
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData());
    QByteArray line;
    line.reserve(1 + (n + 2) / 3 * 4);
    line += uuChar(quint32(n));
    for (qsizetype i = 0; i < n; i += 3) {
        // Bytes past the end count as 0, so a short last group still yields four characters; the
        // truncate below then drops the unneeded ones.
        const quint32 v = (quint32(in[i]) << 16) | (i + 1 < n ? quint32(in[i + 1]) << 8 : 0) |
                          (i + 2 < n ? quint32(in[i + 2]) : 0);
        line += uuChar((v >> 18) & 63);
        line += uuChar((v >> 12) & 63);
        line += uuChar((v >> 6) & 63);
        line += uuChar(v & 63);
    }
    // The last group is not filled up: 4n/3 characters, one more when n is
    // not a multiple of three.
    line.truncate(1 + 4 * n / 3 + (n % 3 ? 1 : 0));
    return line;
}

QByteArray DecodeUULine(const QByteArray &line) {
    throttle().poll();
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == '\r' || line[end - 1] == '\n'))
        --end;
    if (end == 0)
        return {};
    // The count comes only from the first character and is not checked against the characters that
    // follow.
    const int count = UUValue(line[0]);
    QByteArray out;
    // Reserves three bytes for each group of four characters.
    out.reserve((end + 3) / 4 * 3);
    for (qsizetype i = 1; i < end; i += 4) {
        quint32 v = 0;
        for (qsizetype k = 0; k < 4; ++k)
            v = (v << 6) | (i + k < end ? UUValue(line[i + k]) : 0);
        out += char(v >> 16);
        out += char(v >> 8);
        out += char(v);
    }
    // Cuts the padding bytes of the last group, or fills with zeros when the count asks for more
    // bytes than the line holds.
    out.resize(count, '\0');
    return out;
}

bool IsUUBeginLine(const QByteArray &line) {
    if (line.size() < 9 || !line.first(5).toUpper().startsWith("BEGIN"))
        return false;
    // Only the three digits are checked, so "begin 644" without a name still counts as a begin
    // line.
    const QByteArray rest = line.mid(5).trimmed();
    return rest.size() >= 3 && isDigit(rest[0]) && isDigit(rest[1]) && isDigit(rest[2]);
}

QByteArray UUBeginFileName(const QByteArray &line) {
    // "begin", blanks, the mode, blanks, then the name.
    qsizetype i = qMin<qsizetype>(5, line.size());
    while (i < line.size() && isBlank(line[i]))
        ++i;
    while (i < line.size() && isDigit(line[i]))
        ++i;
    while (i < line.size() && isBlank(line[i]))
        ++i;
    QByteArray rest = line.mid(i);
    while (rest.endsWith('\r') || rest.endsWith('\n'))
        rest.chop(1);
    if (rest.startsWith('"')) {
        const qsizetype close = rest.indexOf('"', 1);
        return close < 0 ? QByteArray() : rest.mid(1, close - 1);
    }
    // Only a blank ends an unquoted name; a tab stays part of it.
    const qsizetype blank = rest.indexOf(' ');
    return blank < 0 ? rest : rest.left(blank);
}
