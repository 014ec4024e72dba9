#pragma once

#include <QByteArray>

class QIODevice;
class TmsCustomMessage;

// Reads an RFC 822 message (MIME, or plain with uuencoded files) into a
// message object: header fields, body lines (converted from their declared
// charset to UTF-8), content type and attachments with their bytes. A text
// that cannot be understood never fails: the message keeps what was read,
// the body ends in three explanation lines and the whole received text is
// attached as "original.eml" (message/rfc822). The message is not cleared
// first. Only failures outside the text's form (e.g. an unreadable device)
// reach the caller.
void DecodeMessage(const QByteArray &text, TmsCustomMessage &message);
void DecodeMessage(QIODevice &in, TmsCustomMessage &message);
