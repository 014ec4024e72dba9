#pragma once

#include "mail/message/Attachments.h"
#include "mail/message/Headers.h"
#include "mail/message/MailAddress.h"

#include <QByteArray>
#include <QByteArrayList>

class QIODevice;

enum TMsgEncoding : quint8 { meMIME, meUU };
// The character set asked for body and header texts. Texts are held as UTF-8;
// the encoder writes them in the chosen set when every character fits and
// otherwise labels and encodes them as UTF-8, so no byte is ever mislabelled.
enum TCharSet : quint8 { csUSASCII, csISO8859, csISO2022jp, csUTF8 };
enum TPriority : quint8 { ptLow, ptNormal, ptHigh };

// What every message kind holds: sender, subject, body lines (UTF-8, no line
// ends), attachments, extra header lines and the derived content type.
class TmsCustomMessage {
public:
    TmsCustomMessage();
    virtual ~TmsCustomMessage();
    TmsCustomMessage(const TmsCustomMessage &) = delete;
    TmsCustomMessage &operator=(const TmsCustomMessage &) = delete;

    TmsMailAddress &Sender() { return m_sender; }
    const TmsMailAddress &Sender() const { return m_sender; }

    const QByteArray &Subject() const { return m_subject; }
    void setSubject(const QByteArray &subject);

    TMsgEncoding Encoding() const { return m_encoding; }
    void setEncoding(TMsgEncoding encoding) { m_encoding = encoding; }
    TCharSet CharSet() const { return m_charSet; }
    void setCharSet(TCharSet charSet) { m_charSet = charSet; }

    TmsHeaders &Headers() { return m_headers; }
    const TmsHeaders &Headers() const { return m_headers; }
    void setHeaders(const QByteArrayList &lines) { m_headers = lines; }

    QByteArrayList &Body() { return m_body; }
    const QByteArrayList &Body() const { return m_body; }
    void setBody(const QByteArrayList &lines) { m_body = lines; }

    TmsAttList &Attachments() { return m_attachments; }
    const TmsAttList &Attachments() const { return m_attachments; }
    // Takes a deep copy of the list; the stored content type becomes
    // "text/plain" (no items) or "multipart/mixed".
    void setAttachments(const TmsAttList &list);

    // Derives the content type (empty for a uuencoded message, then
    // multipart/alternative, text/rtf, text/html, the single attachment's
    // type, multipart/mixed, the stored type, text/plain), stores and
    // returns it.
    QByteArray ContentType();
    // Stores the value lower-cased.
    void setContentType(const QByteArray &contentType);

    int Tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    // Throws EMessageError "The address of sender is required".
    virtual void Validate() const;
    // Writes the whole RFC 822 text (see MessageEncoder.h).
    virtual void SaveToStream(QIODevice &stream) = 0;
    // Reads an RFC 822 text from the start of the device (MessageDecoder.h).
    virtual void LoadFromStream(QIODevice &stream) = 0;
    virtual void Clear();
    virtual void ReadHeaderFields(const QByteArrayList &lines) = 0;
    virtual void Assign(const TmsCustomMessage &source);

    // Reads every attachment's bytes again from its FileName (after the
    // message was restored from a stored form).
    void Loaded();

private:
    TmsMailAddress m_sender;
    QByteArray m_subject;
    TMsgEncoding m_encoding = meMIME;
    TCharSet m_charSet = csUSASCII;
    TmsHeaders m_headers;
    QByteArrayList m_body;
    TmsAttList m_attachments;
    QByteArray m_contentType;
    int m_tag = 0;
};

// A mail message: adds the To, CC and BCC lists, the priority and the
// return-receipt flag.
class TmsMessage : public TmsCustomMessage {
public:
    TmsMessage();

    TmsAddressList &Recipients() { return m_recipients; }
    const TmsAddressList &Recipients() const { return m_recipients; }
    TmsAddressList &CC() { return m_cc; }
    const TmsAddressList &CC() const { return m_cc; }
    TmsAddressList &BCC() { return m_bcc; }
    const TmsAddressList &BCC() const { return m_bcc; }

    bool ReturnReceipt() const { return m_returnReceipt; }
    void setReturnReceipt(bool value) { m_returnReceipt = value; }
    TPriority Priority() const { return m_priority; }
    void setPriority(TPriority priority) { m_priority = priority; }

    // Also throws EMessageError "At least one Recipient, CC or BCC must be
    // entered" when no entry of To, CC or BCC has an address.
    void Validate() const override;
    void SaveToStream(QIODevice &stream) override;
    void LoadFromStream(QIODevice &stream) override;
    // Keeps Priority and ReturnReceipt.
    void Clear() override;
    // Fills sender, To/CC/BCC (appended), subject, priority, return receipt
    // and Headers from received header lines.
    void ReadHeaderFields(const QByteArrayList &lines) override;
    void Assign(const TmsCustomMessage &source) override;

private:
    TmsAddressList m_recipients;
    TmsAddressList m_cc;
    TmsAddressList m_bcc;
    bool m_returnReceipt = false;
    TPriority m_priority = ptNormal;
};

// A news article; kept for completeness, the program never sends one.
class TmsArticle : public TmsCustomMessage {
public:
    const QByteArray &NewsGroups() const { return m_newsGroups; }
    void setNewsGroups(const QByteArray &value) { m_newsGroups = value; }
    const QByteArray &MessageID() const { return m_messageId; }
    void setMessageID(const QByteArray &value) { m_messageId = value; }
    const QByteArray &Path() const { return m_path; }
    void setPath(const QByteArray &value) { m_path = value; }

    // Also "Newsgroup header is required", then "Subject header is required".
    void Validate() const override;
    void SaveToStream(QIODevice &stream) override;
    void LoadFromStream(QIODevice &stream) override;
    void Clear() override;
    void ReadHeaderFields(const QByteArrayList &lines) override;
    void Assign(const TmsCustomMessage &source) override;

private:
    QByteArray m_newsGroups;
    QByteArray m_messageId;
    QByteArray m_path;
};
