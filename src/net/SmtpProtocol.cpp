/*
 * Socket-free SMTP helpers: reading reply codes and multi-line reply boundaries, refusing envelope
 * addresses that could break a command line, building MAIL and RCPT commands, splitting an EHLO
 * reply into keyword and parameter pairs, and dot-stuffing message text. DotStuff stuffs a whole
 * buffer at once, while DotStuffingDevice does the same for a stream written to it piece by piece.
 * The device keeps line-start state between writes, so a dot that opens the next write is still
 * stuffed. It also records whether any eight-bit byte passed and what the last two bytes were, for
 * the sender's 8BITMIME and closing CR LF choices.
 */
#include "SmtpProtocol.h"

#include <cstring>

#include "base/Convert.h"
#include "mail/MailExceptions.h"

namespace Smtp {

int ReplyCode(const QByteArray &line) {
    const auto digit = [&line](int i) { return line[i] >= '0' && line[i] <= '9'; };
    if (line.size() >= 3 && digit(0) && digit(1) && digit(2)) // the usual reply
        return (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    // Lines that are shorter or not three digits fall back to StrToIntDef, with -1 when no number
    // can be read.
    return StrToIntDef(QString::fromLatin1(line.left(3)), -1);
}

bool IsContinuationLine(const QByteArray &line) {
    // "250-x" is true and "250 x" is false; a hyphen earlier in the line makes indexOf return that
    // earlier position, so the line is false.
    return line.indexOf('-') == 3;
}

bool IsClosingLine(const QByteArray &line, int code) {
    if (ReplyCode(line) != code)
        return false;
    // A line holding only the code also closes the reply.
    return line.indexOf(' ') == 3 || line.size() == 3;
}

namespace {

// Spells CR, LF and NUL as escapes, so the error text stays on one readable line.
QString Visible(const QByteArray &address) {
    QString text;
    for (char c : address) {
        switch (c) {
        case '\r':
            text += QStringLiteral("\\r");
            break;
        case '\n':
            text += QStringLiteral("\\n");
            break;
        case '\0':
            text += QStringLiteral("\\0");
            break;
        default:
            text += QChar::fromLatin1(c);
        }
    }
    return text;
}

} // namespace

void CheckEnvelopeAddress(const QByteArray &address) {
    for (char c : address) {
        if (c == '\r' || c == '\n' || c == '\0' || c == '<' || c == '>')
            throw EMessageError(
                QStringLiteral("The address \"%1\" cannot be sent: it holds CR, LF, NUL, "
                               "\"<\" or \">\"")
                    .arg(Visible(address)));
    }
}

QByteArray MailFromCommand(const QByteArray &address) {
    return "MAIL FROM:<" + address + '>';
}

QByteArray RcptToCommand(const QByteArray &address) {
    return "RCPT TO:<" + address + '>';
}

QList<Extension> ParseEhloReply(const QByteArrayList &lines) {
    QList<Extension> extensions;
    // Starts at 1 to skip the greeting line, and mid(4) drops the "250-" or "250 " prefix:
    // "250-SIZE 35882577" gives keyword SIZE with parameters "35882577".
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray text = lines.at(i).mid(4).trimmed();
        if (text.isEmpty())
            continue;
        const qsizetype blank = text.indexOf(' ');
        Extension extension;
        extension.keyword = (blank < 0 ? text : text.left(blank)).toUpper();
        extension.parameters = blank < 0 ? QByteArray() : text.mid(blank + 1).trimmed();
        extensions.append(extension);
    }
    return extensions;
}

bool NeedsUtf8(const QByteArray &address) {
    for (char c : address)
        if (uchar(c) >= 0x80)
            return true;
    return false;
}

QByteArray DotStuff(const QByteArray &text, bool atLineStart) {
    QByteArray out;
    // Only a capacity hint for about one stuffed dot per 64 bytes; the array grows past it when
    // needed.
    out.reserve(text.size() + text.size() / 64 + 1);
    for (char c : text) {
        if (atLineStart && c == '.')
            out += '.';
        out += c;
        // Only LF starts a new line; a lone CR does not.
        atLineStart = c == '\n';
    }
    return out;
}

DotStuffingDevice::DotStuffingDevice(QIODevice &target, QObject *parent)
    : QIODevice(parent), m_target(target) {
    // Unbuffered, so every write reaches writeData at once and the state that HasEightBit and
    // EndsWithCrLf read is current.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 DotStuffingDevice::readData(char *, qint64) {
    return -1;
}

qint64 DotStuffingDevice::writeData(const char *data, qint64 size) {
    // Pass the runs between stuffed dots through unchanged: only the byte
    // after each line feed (and the first one, after an earlier line feed)
    // can need a dot.
    const char *const end = data + size;
    const char *runStart = data;
    const char *lineStart = m_atLineStart ? data : nullptr;
    const char *at = data;
    for (;;) {
        // Flushes the run up to the dot and adds one dot; the original dot then starts the next
        // run. With "a\n.b" and no pending line start, the target gets "a\n", ".", then ".b".
        if (lineStart && lineStart < end && *lineStart == '.') {
            if (m_target.write(runStart, lineStart - runStart) != lineStart - runStart ||
                m_target.write(".", 1) != 1)
                return -1;
            runStart = lineStart;
        }
        const auto *lf = static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
        // When data ends in LF, lineStart equals end and is not read; m_atLineStart carries that
        // line start into the next write.
        if (!lf)
            break;
        lineStart = lf + 1;
        at = lf + 1;
    }
    if (m_target.write(runStart, end - runStart) != end - runStart)
        return -1;
    for (const char *p = data; !m_eightBit && p < end; ++p)
        m_eightBit = uchar(*p) >= 0x80;
    if (size > 0)
        m_atLineStart = data[size - 1] == '\n';
    // Keeps the last two bytes across writes, so a CR and LF that arrive in separate one-byte
    // writes still count as a CR LF ending.
    if (size >= 2) {
        m_last[0] = data[size - 2];
        m_last[1] = data[size - 1];
    } else if (size == 1) {
        m_last[0] = m_last[1];
        m_last[1] = data[0];
    }
    return size;
}

} // namespace Smtp
