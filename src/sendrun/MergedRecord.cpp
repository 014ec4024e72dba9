/*
 * Turns one record of a list into the texts of a message and fills a TmsMessage with them.
 * MergeRecord() moves the data set to the record, pairs each usable field's display name with its
 * text, merges through Merge_Fields and, for a composed template, takes the texts from Merge_Rich
 * instead. FillMessage() clears the message, sets sender and recipients, then writes plain subject
 * and body with the trailer or hands over to fillComposed(). CampaignMessageId() builds a
 * Message-ID from campaign, record and sender domain.
 */
#include "sendrun/MergedRecord.h"

#include "compose/HtmlText.h"
#include "compose/RichMessage.h"
#include "maillist/DataSet.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// A negative count means every field; any other is clamped to the list: with 5 fields, -1 and 8
// both give 5, 3 gives 3.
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
    // With an inactive or empty list the merge still runs, with no fields.
    if (list.Active() && !list.IsEmpty()) {
        // MoveBy is relative, so it moves by the distance from the current RecNo: from 3 to 7 by
        // 4.
        list.MoveBy(n - list.RecNo());
        const int count = usableFields(list, fieldCount);
        record.fields.reserve(count);
        for (int i = 0; i < count; ++i) {
            const TField *f = list.Field(i);
            record.fields.append({f->DisplayName(), f->AsString()});
        }
    }
    Merge_Fields(record.fields, texts);
    // The addresses come only from the plain merge, also for a composed template, which overwrites
    // just the texts below.
    record.to = texts.to;
    record.cc = texts.cc;
    record.bcc = texts.bcc;
    record.subject = texts.subject;
    record.body = texts.body;
    record.attachment = texts.attachment;
    if (tmpl.composed()) {
        const RichMerge rich =
            Merge_Rich({tmpl.subject, tmpl.body, tmpl.format, tmpl.attachment, tmpl.unsubscribe},
                       record.fields);
        record.composed = true;
        record.format = rich.format;
        record.subject = rich.subject;
        record.body = rich.text;
        record.html = rich.html;
        record.attachments = rich.attachments;
        record.unsubscribe = rich.unsubscribe;
    }
    return record;
}

QByteArray CampaignMessageId(const QByteArray &campaign, int record,
                             const QByteArray &senderAddress) {
    // Without '@', lastIndexOf gives -1 and the whole address would become the domain, so sane
    // also checks for '@'.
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
    // With no letter or digit left, the first 16 hex digits of the campaign's SHA-256 form the
    // left part.
    if (left.isEmpty())
        left = QCryptographicHash::hash(campaign, QCryptographicHash::Sha256).toHex().left(16);
    return "<posmeran." + left + '.' + QByteArray::number(record) + '@' + domain + '>';
}

namespace {

// The trailer at the end of the plain text and, as a paragraph of its own,
// of the HTML.
void appendTrailer(RichMerge &merged, const QStringList &lines) {
    // The plain text always gets the lines; the HTML only when the format is not Plain and there
    // are lines.
    merged.text += lines;
    if (merged.format == BodyFormat::Plain || lines.isEmpty())
        return;
    QStringList escaped;
    for (const QString &line : lines)
        escaped.append(HtmlText::Escape(line));
    const QString paragraph =
        QStringLiteral("<p>") + escaped.join(QStringLiteral("<br>\n")) + QStringLiteral("</p>\n");
    // Goes before the last </body>, found in any case; HTML without one gets the paragraph at its
    // end.
    const qsizetype end =
        merged.html.lastIndexOf(QStringLiteral("</body>"), -1, Qt::CaseInsensitive);
    if (end < 0)
        merged.html += paragraph;
    else
        merged.html.insert(end, paragraph);
}

FillReport fillComposed(TmsMessage &message, const MergedRecord &record,
                        const MessageSettings &settings) {
    RichMerge merged;
    merged.format = record.format;
    merged.subject = record.subject;
    merged.text = record.body;
    merged.html = record.html;
    merged.unsubscribe = record.unsubscribe;
    merged.to = record.to;
    merged.cc = record.cc;
    merged.bcc = record.bcc;
    appendTrailer(merged, settings.trailer);
    // A relative attachment path is taken from the working directory, as a
    // single attachment always was; relative images from the template's
    // folder, as the preview shows them.
    for (const QString &path : record.attachments)
        merged.attachments.append(
            QFileInfo(path).isRelative() ? QDir::current().absoluteFilePath(path) : path);
    const BuildReport built = Fill_Message(message, merged, settings.imageFolder);
    FillReport report;
    report.missingImages = built.missingImages;
    // Fill_Message reports absolute paths; each is mapped back by index to the path the record
    // gave, or kept as reported when not found.
    for (const QString &missing : built.missingAttachments)
        report.missingAttachments.append(
            record.attachments.value(merged.attachments.indexOf(missing), missing));
    return report;
}

} // namespace

FillReport FillMessage(TmsMessage &message, const MergedRecord &record,
                       const MessageSettings &settings, const QByteArray &messageId) {
    message.setCharSet(settings.charSet);
    message.setEncoding(settings.encoding);
    // Everything per record is cleared first, so the same message object can be filled for another
    // record.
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
    message.setReturnReceipt(settings.returnReceipt);
    if (record.composed)
        return fillComposed(message, record, settings);
    FillReport report;
    if (!record.attachment.isEmpty()) {
        // Only an existing file is attached; a missing one is reported and the message is still
        // built.
        if (QFileInfo(record.attachment).isFile())
            message.Attachments().AddFile(record.attachment);
        else
            report.missingAttachments.append(record.attachment);
    }
    message.setSubject(record.subject.toUtf8());
    QByteArrayList body;
    body.reserve(record.body.size() + settings.trailer.size());
    for (const QString &line : record.body)
        body.append(line.toUtf8());
    for (const QString &line : settings.trailer)
        body.append(line.toUtf8());
    message.setBody(body);
    return report;
}
