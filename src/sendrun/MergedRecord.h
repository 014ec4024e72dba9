#pragma once

#include "mail/message/Message.h"
#include "merge/MergeEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class TDataSet;

// The template a run merges: subject, body lines and attachment path, each
// holding merge tags.
struct MessageTemplate {
    QString subject;
    QStringList body;
    QString attachment;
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
};

// The Message-ID of a record of a campaign, the same every time the record
// is sent within the campaign (a retry or a continued run), so that a
// receiver that sees the message twice can tell it is one letter. `campaign`
// is an opaque identifier of letters and digits; the domain is the sender's.
QByteArray CampaignMessageId(const QByteArray &campaign, int record,
                             const QByteArray &senderAddress);

// Fills the message for one record as the send run does: sender, exactly
// one To entry (also when empty), CC and BCC when not empty, the attachment
// when its file exists, subject, body with the trailer, return receipt;
// encoding and character set from the settings; the custom headers hold
// only the Message-ID when one is given. Returns the missing attachment's
// path, or an empty text.
QString FillMessage(TmsMessage &message, const MergedRecord &record,
                    const MessageSettings &settings, const QByteArray &messageId = {});
