#pragma once

#include "mail/message/Message.h"
#include "merge/BodyFormat.h"
#include "merge/MergeEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TDataSet;

// The template a run merges: subject, body lines and attachment box, each
// holding merge tags; the body's format and the List-Unsubscribe setting.
struct MessageTemplate {
    QString subject;
    QStringList body;
    QString attachment; // one path, or several separated by ";"
    BodyFormat format = BodyFormat::Plain;
    QString unsubscribe = {};

    // Whether its messages are built by the composer: a Markdown or HTML
    // body, several attachments, or a List-Unsubscribe header. Any other
    // template goes out as plain text with at most one attachment, byte
    // for byte as it always has.
    bool composed() const {
        return format != BodyFormat::Plain || attachment.contains(u';') ||
               !unsubscribe.trimmed().isEmpty();
    }
};

// One record merged into the template: what its message carries, and the
// list's own fields (for the failed-records file). A value: tests build and
// compare it without any window.
struct MergedRecord {
    int number = 0; // record number in the list, from 1
    QString to;
    QString cc;
    QString bcc;
    QString subject;
    QStringList body;
    QString attachment;
    QList<MergeField> fields;
    // From a composed template: the text/plain lines are `body`; the
    // text/html part (Markdown rendered or HTML as written, values escaped)
    // is `html`, empty for plain text; each merged attachment path; the
    // merged List-Unsubscribe value.
    bool composed = false;
    BodyFormat format = BodyFormat::Plain;
    QString html = {};
    QStringList attachments = {};
    QString unsubscribe = {};

    bool operator==(const MergedRecord &) const = default;
};

// Merges record `n` (from 1) of the open list. `fieldCount` limits the
// fields that take part, as the window's merge does (its field count of
// the open list); negative means all. Moves the list's cursor to the record.
MergedRecord MergeRecord(TDataSet &list, int n, const MessageTemplate &tmpl, int fieldCount = -1);

// The fields of the list in table order, with their display names.
QStringList FieldNames(const TDataSet &list, int fieldCount = -1);

// What the configuration adds to every message of a run.
struct MessageSettings {
    QString replyAddress;
    QString replyName;
    TCharSet charSet = csUSASCII;
    TMsgEncoding encoding = meMIME;
    bool returnReceipt = false;
    // Lines appended to every body (the advertisement), empty for none.
    QStringList trailer;
    // Where the relative images of a Markdown or HTML body are read from:
    // the template's folder. Relative attachment paths are taken from the
    // working directory.
    QString imageFolder;
};

// What a message went without: the attachments whose files do not exist
// (paths as merged) and the local images that cannot be read (src values as
// written; the <img> keeps its text).
struct FillReport {
    QStringList missingAttachments;
    QStringList missingImages;
};

// The Message-ID of a record of a campaign, the same every time the record
// is sent within the campaign (a retry or a continued run), so that a
// receiver that sees the message twice can tell it is one letter. `campaign`
// is an opaque identifier of letters and digits; the domain is the sender's.
QByteArray CampaignMessageId(const QByteArray &campaign, int record,
                             const QByteArray &senderAddress);

// Fills the message for one record as the send run does: sender, exactly
// one To entry (also when empty), CC and BCC when not empty, subject, body
// with the trailer, return receipt; encoding and character set from the
// settings; the custom headers hold the Message-ID when one is given. A
// plain record takes its attachment when the file exists; a composed one
// is built by the composer (alternative parts, images, every attachment,
// the unsubscribe headers).
FillReport FillMessage(TmsMessage &message, const MergedRecord &record,
                       const MessageSettings &settings, const QByteArray &messageId = {});
