/*
 * Implements the message model: the common part derives and caches the content type from the body
 * and the attachments' base names, while the mail and article kinds add their own fields, checks
 * and header reading, and hand saving and loading to EncodeMessage and DecodeMessage. The stored
 * content type changes whenever ContentType() is read, which is why that getter is not const and
 * why Assign reads it from the source.
 */
#include "mail/message/Message.h"

#include "mail/MailExceptions.h"
#include "mail/MailUtils.h"
#include "mail/message/HeaderFields.h"
#include "mail/message/MessageDecoder.h"
#include "mail/message/MessageEncoder.h"
#include "mail/message/ShortText.h"

#include <QFile>

namespace {

// Lower-cased so the special names tested in ContentType match in any case, e.g. "_HTMBODY.HTM".
QByteArray lowerBaseName(const TmsAttItem &item) {
    return item.BaseName().toLower();
}

} // namespace

TmsCustomMessage::TmsCustomMessage() : m_contentType(QByteArrayLiteral("text/plain")) {}

TmsCustomMessage::~TmsCustomMessage() = default;

void TmsCustomMessage::setSubject(const QByteArray &subject) {
    m_subject = ShortText(subject);
}

void TmsCustomMessage::setAttachments(const TmsAttList &list) {
    // A deep copy: the message owns its items, the caller keeps its own.
    m_attachments.Assign(list);
    m_contentType = m_attachments.Count() == 0 ? QByteArrayLiteral("text/plain")
                                               : QByteArrayLiteral("multipart/mixed");
}

// The first matching case wins. Examples: attachments "_alt.0" and "_alt.1" give
// multipart/alternative even with a body; no body and one item "_htmbody.htm" give text/html; no
// body and one item "a.pdf" give that item's type; a body and any attachment give multipart/mixed;
// a body alone keeps the stored type, e.g. text/html set by the decoder.
QByteArray TmsCustomMessage::ContentType() {
    const qsizetype count = m_attachments.Count();
    QByteArray result;
    if (m_encoding == meUU) {
        result.clear();
    } else if (count > 0 && [&] {
                   for (qsizetype i = 0; i < count; ++i)
                       if (!lowerBaseName(m_attachments.Items(i)).startsWith("_alt."))
                           return false;
                   return true;
               }()) {
        result = QByteArrayLiteral("multipart/alternative");
    } else if (count == 1 && m_body.isEmpty() &&
               lowerBaseName(m_attachments.Items(0)) == "_rtfbody.rtf") {
        result = QByteArrayLiteral("text/rtf");
    } else if (count == 1 && m_body.isEmpty() &&
               lowerBaseName(m_attachments.Items(0)) == "_htmbody.htm") {
        result = QByteArrayLiteral("text/html");
    } else if (m_body.isEmpty()) {
        if (count == 1)
            result = m_attachments.Items(0).ContentType();
        else if (count == 0)
            result = QByteArrayLiteral("text/plain");
        else
            result = QByteArrayLiteral("multipart/mixed");
    } else if (count > 0) {
        result = QByteArrayLiteral("multipart/mixed");
    } else {
        result = m_contentType.isEmpty() ? QByteArrayLiteral("text/plain") : m_contentType;
    }
    m_contentType = result;
    return result;
}

void TmsCustomMessage::setContentType(const QByteArray &contentType) {
    m_contentType = ShortText(contentType.toLower());
}

void TmsCustomMessage::Validate() const {
    if (m_sender.Address().isEmpty())
        throw EMessageError(QStringLiteral("The address of sender is required"));
}

// Resets encoding and character set to their defaults and empties the stored content type; the tag
// is kept.
void TmsCustomMessage::Clear() {
    m_body.clear();
    m_attachments.Clear();
    m_sender.Clear();
    m_headers.clear();
    m_subject.clear();
    m_encoding = meMIME;
    m_charSet = csUSASCII;
    m_contentType.clear();
}

// Copies every common field, the attachments deeply; the content type comes from the source's
// ContentType(), not its stored value, so it matches the source's body and attachments.
void TmsCustomMessage::Assign(const TmsCustomMessage &source) {
    if (this == &source)
        return;
    m_sender.Assign(source.m_sender);
    m_subject = source.m_subject;
    m_encoding = source.m_encoding;
    m_charSet = source.m_charSet;
    m_headers = source.m_headers;
    m_body = source.m_body;
    m_attachments.Assign(source.m_attachments);
    // Reading the source's ContentType also updates its stored value.
    m_contentType = const_cast<TmsCustomMessage &>(source).ContentType();
    m_tag = source.m_tag;
}

// Files are read in list order; the first one that cannot be opened throws EFOpenError, leaving
// earlier items refilled and later ones unchanged.
void TmsCustomMessage::Loaded() {
    for (qsizetype i = 0; i < m_attachments.Count(); ++i) {
        TmsAttItem &item = m_attachments.Items(i);
        QFile file(QString::fromUtf8(item.FileName()));
        if (!file.open(QIODevice::ReadOnly))
            throw EFOpenError::forFile(file.fileName());
        item.setData(file.readAll());
    }
}

TmsMessage::TmsMessage() = default;

// The sender check runs first. Any To, CC or BCC entry with a non-empty address is enough; lists
// holding only entries with empty addresses count as none.
void TmsMessage::Validate() const {
    TmsCustomMessage::Validate();
    for (const TmsAddressList *list : {&m_recipients, &m_cc, &m_bcc})
        for (qsizetype i = 0; i < list->Count(); ++i)
            if (!list->Items(i).Address().isEmpty())
                return;
    throw EMessageError(QStringLiteral("At least one Recipient, CC or BCC must be entered"));
}

void TmsMessage::SaveToStream(QIODevice &stream) {
    EncodeMessage(*this, stream);
}

void TmsMessage::LoadFromStream(QIODevice &stream) {
    DecodeMessage(stream, *this);
}

void TmsMessage::Clear() {
    TmsCustomMessage::Clear();
    m_cc.Clear();
    m_bcc.Clear();
    m_recipients.Clear();
}

// Addresses are appended to the lists, so a caller reading afresh clears them first, as the
// decoder does.
void TmsMessage::ReadHeaderFields(const QByteArrayList &lines) {
    ParseAddress(GetHeaderValue(lines, "FROM"), Sender());
    const std::pair<const char *, TmsAddressList *> lists[] = {
        {"TO", &m_recipients}, {"CC", &m_cc}, {"BCC", &m_bcc}};
    for (const auto &[name, list] : lists) {
        QByteArrayList texts;
        GetHeaderAddresses(lines, name, texts);
        for (const QByteArray &text : texts) {
            auto address = std::make_unique<TmsMailAddress>();
            ParseAddress(text, *address);
            list->Add(std::move(address));
        }
    }
    // Set only when present and non-empty, so an earlier subject survives a message without one.
    const QByteArray subject = GetHeaderValue(lines, "Subject");
    if (!subject.isEmpty())
        setSubject(subject);
    const QByteArray priority = GetHeaderValue(lines, "X-Priority");
    // X-Priority "1" gives high and "5" low; any other value, "2" or a missing header included,
    // gives normal.
    m_priority = priority == "1" ? ptHigh : priority == "5" ? ptLow : ptNormal;
    // Only ever set to true here; a message without the header keeps the previous flag.
    if (!GetHeaderValue(lines, "Return-receipt-to").isEmpty())
        m_returnReceipt = true;
    setHeaders(lines);
}

// Lists, priority and receipt flag are copied only from another TmsMessage; from other kinds they
// keep their values.
void TmsMessage::Assign(const TmsCustomMessage &source) {
    if (this == &source)
        return;
    if (const auto *message = dynamic_cast<const TmsMessage *>(&source)) {
        m_recipients.Assign(message->m_recipients);
        m_cc.Assign(message->m_cc);
        m_bcc.Assign(message->m_bcc);
        m_priority = message->m_priority;
        m_returnReceipt = message->m_returnReceipt;
    } else if (dynamic_cast<const TmsArticle *>(&source)) {
        setHeaders(source.Headers());
    }
    TmsCustomMessage::Assign(source);
}

void TmsArticle::Validate() const {
    TmsCustomMessage::Validate();
    if (m_newsGroups.isEmpty())
        throw EMessageError(QStringLiteral("Newsgroup header is required"));
    if (Subject().isEmpty())
        throw EMessageError(QStringLiteral("Subject header is required"));
}

void TmsArticle::SaveToStream(QIODevice &stream) {
    EncodeMessage(*this, stream);
}

void TmsArticle::LoadFromStream(QIODevice &stream) {
    DecodeMessage(stream, *this);
}

// Message ID and path are not cleared.
void TmsArticle::Clear() {
    m_newsGroups.clear();
    TmsCustomMessage::Clear();
}

void TmsArticle::ReadHeaderFields(const QByteArrayList &lines) {
    ParseAddress(GetHeaderValue(lines, "FROM"), Sender());
    // Unlike the subject, these fields are overwritten even when the header is absent, becoming
    // empty.
    m_path = GetHeaderValue(lines, "PATH");
    m_newsGroups = GetHeaderValue(lines, "NEWSGROUPS");
    m_messageId = GetHeaderValue(lines, "MESSAGE-ID");
    const QByteArray subject = GetHeaderValue(lines, "Subject");
    if (!subject.isEmpty())
        setSubject(subject);
    setHeaders(lines);
}

// Only the newsgroups come from another article; message ID and path stay as they were.
void TmsArticle::Assign(const TmsCustomMessage &source) {
    if (const auto *article = dynamic_cast<const TmsArticle *>(&source))
        m_newsGroups = article->m_newsGroups;
    TmsCustomMessage::Assign(source);
}
