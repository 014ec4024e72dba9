#include "sendrun/MergedRecord.h"

#include "maillist/DataSet.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>

namespace {

int usableFields(const TDataSet &list, int fieldCount) {
    return fieldCount < 0 ? list.FieldCount() : std::clamp(fieldCount, 0, list.FieldCount());
}

} // namespace

QStringList FieldNames(const TDataSet &list, int fieldCount) {
    QStringList names;
    const int n = usableFields(list, fieldCount);
    for (int i = 0; i < n; ++i)
        names.append(list.Field(i)->DisplayName());
    return names;
}

MergedRecord MergeRecord(TDataSet &list, int n, const MessageTemplate &tmpl, int fieldCount) {
    MergedRecord record;
    record.number = n;
    MergeTexts texts;
    texts.subject = tmpl.subject;
    texts.body = tmpl.body;
    texts.attachment = tmpl.attachment;
    if (list.Active() && !list.IsEmpty()) {
        list.MoveBy(n - list.RecNo());
        const int count = usableFields(list, fieldCount);
        record.fields.reserve(count);
        for (int i = 0; i < count; ++i) {
            const TField *f = list.Field(i);
            record.fields.append({f->DisplayName(), f->AsString()});
        }
    }
    Merge_Fields(record.fields, texts);
    record.to = texts.to;
    record.cc = texts.cc;
    record.bcc = texts.bcc;
    record.subject = texts.subject;
    record.body = texts.body;
    record.attachment = texts.attachment;
    return record;
}

QByteArray CampaignMessageId(const QByteArray &campaign, int record,
                             const QByteArray &senderAddress) {
    QByteArray domain = senderAddress.mid(senderAddress.lastIndexOf('@') + 1);
    bool sane = senderAddress.contains('@') && !domain.isEmpty() && !domain.startsWith('.') &&
                !domain.endsWith('.') && !domain.contains("..");
    for (char c : domain)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.'))
            sane = false;
    if (!sane)
        domain = QByteArrayLiteral("localhost");
    // RFC 5322 3.6.4: id-left is a dot-atom; keep the campaign to its
    // letters and digits so merged or stored text cannot break the header.
    QByteArray left;
    for (char c : campaign)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            left += c;
    if (left.isEmpty())
        left = QCryptographicHash::hash(campaign, QCryptographicHash::Sha256).toHex().left(16);
    return "<posmeran." + left + '.' + QByteArray::number(record) + '@' + domain + '>';
}

QString FillMessage(TmsMessage &message, const MergedRecord &record,
                    const MessageSettings &settings, const QByteArray &messageId) {
    message.setCharSet(settings.charSet);
    message.setEncoding(settings.encoding);
    message.Headers().clear();
    if (!messageId.isEmpty())
        message.Headers().append("Message-ID: " + messageId);
    message.Recipients().Clear();
    message.CC().Clear();
    message.BCC().Clear();
    message.Attachments().Clear();
    message.Sender().setAddress(settings.replyAddress.toUtf8());
    message.Sender().setName(settings.replyName.toUtf8());
    message.Recipients().AddAddress(record.to.toUtf8());
    if (!record.cc.isEmpty())
        message.CC().AddAddress(record.cc.toUtf8());
    if (!record.bcc.isEmpty())
        message.BCC().AddAddress(record.bcc.toUtf8());
    QString missing;
    if (!record.attachment.isEmpty()) {
        if (QFileInfo(record.attachment).isFile())
            message.Attachments().AddFile(record.attachment);
        else
            missing = record.attachment;
    }
    message.setSubject(record.subject.toUtf8());
    QByteArrayList body;
    body.reserve(record.body.size() + settings.trailer.size());
    for (const QString &line : record.body)
        body.append(line.toUtf8());
    for (const QString &line : settings.trailer)
        body.append(line.toUtf8());
    message.setBody(body);
    message.setReturnReceipt(settings.returnReceipt);
    return missing;
}
