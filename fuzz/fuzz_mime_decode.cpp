// The message decoder on any text, and the encoder on what it read.
#include "FuzzSupport.h"
#include "mail/message/Message.h"
#include "mail/message/MessageDecoder.h"
#include "mail/message/MessageEncoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TmsMessage message;
    try {
        DecodeMessage(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), message);
    } catch (const Exception &) {
        return 0; // reported errors such as "Paragraph is too large"
    }
    try {
        EncodeMessage(message);
    } catch (const Exception &) {
    }
    return 0;
}
