// The SMTP reply reading (RFC 5321 4.2) on server lines, as the client
// reads a multi-line reply, and the DATA transparency on the same bytes.
#include "FuzzSupport.h"
#include "net/SmtpProtocol.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    int code = -1;
    bool inReply = false;
    for (const QByteArray &raw : bytes.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        const int lineCode = Smtp::ReplyCode(line);
        if (lineCode < -99 || lineCode > 999)
            __builtin_trap();
        if (!inReply) {
            code = lineCode;
            inReply = Smtp::IsContinuationLine(line);
        } else if (Smtp::IsClosingLine(line, code)) {
            inReply = false;
        }
        (void)Smtp::IsPositive(code);
        (void)Smtp::IsIntermediate(code);
    }
    try {
        Smtp::CheckEnvelopeAddress(bytes);
        (void)Smtp::MailFromCommand(bytes);
        (void)Smtp::RcptToCommand(bytes);
    } catch (const Exception &) {
    }
    // Writing in two pieces through the device gives what one call gives.
    const QByteArray whole = Smtp::DotStuff(bytes);
    QByteArray viaDevice;
    QBuffer buffer(&viaDevice);
    buffer.open(QIODevice::WriteOnly);
    Smtp::DotStuffingDevice device(buffer);
    device.open(QIODevice::WriteOnly);
    const qsizetype half = bytes.size() / 2;
    device.write(bytes.left(half));
    device.write(bytes.mid(half));
    if (viaDevice != whole)
        __builtin_trap();
    return 0;
}
