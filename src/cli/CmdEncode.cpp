// posmeran-cli encode MESSAGE.json: writes the RFC 822 text the SMTP client
// sends for the message (before the data-phase dot transparency).
#include "Commands.h"
#include "MessageJson.h"

#include "base/Exceptions.h"
#include "mail/message/Message.h"
#include "mail/message/MessageEncoder.h"

#include <QFile>

#include <cstdio>

int runEncode(const QStringList &args) {
    if (args.size() != 1) {
        std::fputs("usage: posmeran-cli encode MESSAGE.json\n", stderr);
        return 1;
    }
    try {
        TmsMessage message;
        ReadMessageJsonFile(args.first(), message);
        const QByteArray text = EncodeMessage(message);
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(text) != text.size()) {
            std::fputs("posmeran-cli encode: cannot write to standard output\n", stderr);
            return 1;
        }
        out.flush();
        return 0;
    } catch (const Exception &error) {
        std::fprintf(stderr, "posmeran-cli encode: %s\n", error.what());
        return 1;
    }
}
