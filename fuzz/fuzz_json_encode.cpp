// The encoder on a message read from JSON as posmeran-cli encode reads it.
// Attachment paths are not opened: each becomes an item in memory named by
// the path, holding the path's bytes, so no file outside is ever read.
#include "FuzzSupport.h"
#include "cli/MessageJson.h"
#include "mail/message/Message.h"
#include "mail/message/MessageEncoder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    QJsonObject json = document.object();
    const QJsonArray attachments = json.value(QStringLiteral("attachments")).toArray();
    json.remove(QStringLiteral("attachments"));
    TmsMessage message;
    try {
        MessageFromJson(json, message);
        for (const QJsonValue &path : attachments) {
            auto item = std::make_unique<TmsAttItem>();
            const QByteArray name = path.toString().toUtf8();
            item->setFileName(name);
            item->setData(name);
            message.Attachments().AddItem(std::move(item));
        }
        EncodeMessage(message);
    } catch (const Exception &) {
    }
    return 0;
}
