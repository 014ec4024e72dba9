#pragma once

#include <QByteArray>
#include <QByteArrayList>

class QIODevice;
class TmsCustomMessage;
class TmsMessage;
class TmsArticle;

// Writes one message as RFC 822 / MIME text: the header block, an empty
// line and the body in one of six layouts (plain text, HTML or RTF text, one
// attachment, multipart/mixed, multipart/alternative, uuencoded).
//
// What the output is, for the SMTP client:
// - Every line ends in CR LF; the text ends with the CR LF of its last line.
// - Every body and attachment line is written whole: nothing is dropped,
//   cut or dot-stuffed here. In particular a line "." or ".x" is written as
//   it stands. The RFC 5321 4.5.2 transparency (one more "." before every
//   line that begins with ".") and the terminating "." line are the SMTP
//   client's job in the DATA phase, so that the receiver stores exactly
//   these bytes.
// - Header values never carry a CR or LF from a value (subject, names,
//   addresses, file names, custom header lines): line breaks inside a value
//   are folded into a blank, so no value can add a header or end the
//   header block. Long header lines are folded (RFC 5322 2.2.3).
// - A mail message always has a Date (local time with zone offset, RFC 5322
//   3.3) and a unique Message-ID, unless its custom Headers carry one.
// - Non-ASCII text is never sent under a label that does not describe it:
//   see TCharSet in Message.h; subjects and display names with non-ASCII
//   characters become RFC 2047 encoded words in the charset actually used.
// - BCC addresses never appear in the text; they belong to the envelope.
// - No MIME body line is longer than 78 characters (RFC 5322 2.1.1): long
//   text lines go as format=flowed (RFC 3676) or, when a word is too long
//   for that, quoted-printable with soft breaks. A body whose lines fit is
//   written unchanged. A uuencoded message has no Content-Type to say it is
//   flowed: its body lines go as they stand up to 998 characters (2.1.1's
//   limit), a longer one broken at a blank before that.
//
// Encoding does not change the message.

// The entry points: the whole text of the message (mail message or article)
// written to a device, or returned. Errors (EFileError on a write failure,
// the coders' errors) reach the caller; the device then holds what was
// written so far.
void EncodeMessage(TmsCustomMessage &message, QIODevice &out);
QByteArray EncodeMessage(TmsCustomMessage &message);

// A multipart boundary: eight decimal digits, each from 0 to 8.
QByteArray NewBoundary();

class TmsAddressList;
class TmsAttItem;

class TmsCustomEncoder {
public:
    explicit TmsCustomEncoder(TmsCustomMessage &message);
    virtual ~TmsCustomEncoder();
    TmsCustomEncoder(const TmsCustomEncoder &) = delete;
    TmsCustomEncoder &operator=(const TmsCustomEncoder &) = delete;

    void setStream(QIODevice *stream) { m_stream = stream; }
    QIODevice *Stream() const { return m_stream; }

    // Writes the whole message into Stream, from where the device stands.
    void Encode();

protected:
    virtual void WriteHeaders() = 0;
    // One line and its CR LF, written whole.
    void WriteLine(const QByteArray &line) { WriteText(line); }
    // A literal line goes out without being copied into a byte array first.
    template <size_t N> void WriteLine(const char (&line)[N]) {
        WriteText(QByteArrayView(line, N - 1));
    }
    void WriteText(QByteArrayView line); // the line and CR LF
    // A header line made safe and folded where it is longer than 78.
    void WriteHeaderLine(const QByteArray &line);
    // The message's custom header lines, without the names the encoder writes
    // itself, each made safe and folded. A line that is neither a header nor
    // a continuation throws EMessageError "Invalid header line: %s".
    void WriteCustomHeaders();
    // True when the custom header lines hold a header of that name.
    bool HasCustomHeader(const QByteArray &name) const;
    // A display name or subject as it may stand in a header.
    QByteArray PhraseText(const QByteArray &utf8Name) const;
    QByteArray SubjectText(const QByteArray &utf8Subject) const;
    QByteArray Mailbox(const QByteArray &name, const QByteArray &address) const;
    // prefix, display name, " <address>" and suffix, folded.
    void WriteMailboxLine(const QByteArray &prefix, const QByteArray &name,
                          const QByteArray &address, const QByteArray &suffix);

    TmsCustomMessage &m_message;

private:
    void WriteBodyPartHeaders();
    void WriteBodyLines();
    void WritePlainBody();
    void WriteFormattedBody(const QByteArray &contentType);
    void WriteSinglePart();
    void WriteMultipart(bool alternative);
    void WriteAttachmentData(const TmsAttItem &item, bool delimited);
    void WriteUUMessage();
    void Flush();

    QIODevice *m_stream = nullptr;
    QByteArray m_out;
    // The body as it is written: its lines, charset label and coding.
    QByteArrayList m_bodyLines;
    QByteArray m_bodyCharset;
    bool m_bodyQuotedPrintable = false;
    // True when m_bodyLines are the format=flowed lines of m_unflowedLines.
    bool m_bodyFlowed = false;
    QByteArrayList m_unflowedLines;
};

class TmsMessageEncoder : public TmsCustomEncoder {
public:
    explicit TmsMessageEncoder(TmsMessage &message);

protected:
    void WriteHeaders() override;

private:
    void WriteAddressHeader(const QByteArray &name, const TmsAddressList &list);
    TmsMessage &m_mail;
};

class TmsArticleEncoder : public TmsCustomEncoder {
public:
    explicit TmsArticleEncoder(TmsArticle &article);

protected:
    void WriteHeaders() override;

private:
    TmsArticle &m_article;
};

// RFC 5322 3.3 date-time of now in local time with its zone offset, such as
// "Fri, 11 Dec 2026 18:30:00 +0100".
QByteArray MailDateNow();
// A new unique "<...@domain>" message identifier (RFC 5322 3.6.4).
QByteArray NewMessageId(const QByteArray &senderAddress);
