#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

class TmsMessage;

// The JSON form of a mail message used by posmeran-cli. Every member is
// optional; text members are UTF-8:
//   "sender": {"name": "", "address": ""}
//   "to", "cc", "bcc": [{"name": "", "address": ""}, ...]
//   "subject": ""            "body": ["line", ...]
//   "attachments": ["path", ...]   (paths relative to the base directory)
//   "encoding": "MIME" | "UU"
//   "charset": "US-ASCII" | "ISO-8859-1" | "UTF-8"   (also "ISO-2022-JP")
//   "priority": "low" | "normal" | "high"
//   "returnReceipt": bool
//   "headers": ["Raw-Header: line", ...]
//   "contentType": ""

// Fills the message (after Clear) from the object. Attachment files are read
// relative to baseDir (the current directory when empty). Throws
// EMessageError naming the member for a member of the wrong type or an
// unknown value, and the file error of an attachment that cannot be read.
void MessageFromJson(const QJsonObject &json, TmsMessage &message, const QString &baseDir = {});

// Reads a JSON message file: throws EFOpenError when it cannot be read and
// EMessageError when it is not a JSON object; then as MessageFromJson, with
// attachment paths relative to baseDir (the current directory when empty).
void ReadMessageJsonFile(const QString &path, TmsMessage &message, const QString &baseDir = {});

// The object for a message; "attachments" lists attachmentNames (for
// instance the files the attachments were written to) instead of the
// items' own file names. Empty members are left out except "body".
QJsonObject MessageToJson(TmsMessage &message, const QStringList &attachmentNames);
