#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

// The SMTP pieces that need no socket: reading reply lines (RFC 5321 4.2),
// building the envelope commands and making the message text transparent
// for the DATA phase (RFC 5321 4.5.2).
namespace Smtp {

// The first three characters of a line as an integer, -1 when they are not
// a number ("250 ok" gives 250, "hello" gives -1).
int ReplyCode(const QByteArray &line);

// "250-first": a line of a multi-line reply that more lines follow (its
// first "-" is the fourth character).
bool IsContinuationLine(const QByteArray &line);

// Whether the line ends a multi-line reply whose first line had `code`:
// the same code followed by a blank ("250 last") or by nothing ("250"),
// RFC 5321 4.2.
bool IsClosingLine(const QByteArray &line, int code);

// 2xx, and 3xx as DATA expects it.
inline bool IsPositive(int code) {
    return code >= 200 && code <= 299;
}
inline bool IsIntermediate(int code) {
    return code >= 300 && code <= 399;
}

// Throws EMessageError when an envelope address holds a character that
// could end or split an SMTP command: CR, LF, NUL, "<" or ">". Merged data
// reaches the addresses, so this is what keeps it from injecting commands.
void CheckEnvelopeAddress(const QByteArray &address);

// "MAIL FROM:<address>" and "RCPT TO:<address>", whole, however long.
QByteArray MailFromCommand(const QByteArray &address);
QByteArray RcptToCommand(const QByteArray &address);

// One service extension from an EHLO reply (RFC 5321 4.1.1.1): the
// keyword upper-cased, the rest of the line as it came.
struct Extension {
    QByteArray keyword;
    QByteArray parameters;
};
// The extensions of an EHLO reply: every line after the first (the
// greeting line).
QList<Extension> ParseEhloReply(const QByteArrayList &lines);

// Whether an address holds a byte outside ASCII (needs SMTPUTF8, RFC 6531).
bool NeedsUtf8(const QByteArray &address);

// RFC 5321 4.5.2 transparency: one more "." before every line that begins
// with "." (the first line and every line after an LF).
QByteArray DotStuff(const QByteArray &text, bool atLineStart = true);

// A write-only device that passes everything written to it on to `target`
// with the transparency above, so that the encoder's bytes can go straight
// into the file the DATA phase sends.
class DotStuffingDevice : public QIODevice {
    Q_OBJECT
public:
    explicit DotStuffingDevice(QIODevice &target, QObject *parent = nullptr);
    bool isSequential() const override { return true; }
    // Whether any byte written so far has its high bit set (8BITMIME).
    bool HasEightBit() const { return m_eightBit; }
    // Whether what was written so far ends with CR LF.
    bool EndsWithCrLf() const { return m_last[0] == '\r' && m_last[1] == '\n'; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private:
    QIODevice &m_target;
    bool m_atLineStart = true;
    bool m_eightBit = false;
    char m_last[2] = {0, 0};
};

} // namespace Smtp
