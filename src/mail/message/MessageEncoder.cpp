#include "mail/message/MessageEncoder.h"

#include "mail/MailExceptions.h"
#include "mail/MailUtils.h"
#include "mail/coding/Base64.h"
#include "mail/coding/Charsets.h"
#include "mail/coding/EncodedWords.h"
#include "mail/coding/Flowed.h"
#include "mail/coding/QuotedPrintable.h"
#include "mail/coding/UUCode.h"
#include "mail/message/HeaderFields.h"
#include "mail/message/Message.h"

#include <QBuffer>
#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr qsizetype kFlushSize = 1 << 20;
constexpr qsizetype kLongLine = 255;
constexpr qsizetype kMaxLine = 998; // RFC 5322 2.1.1, without the CR LF

// The body's lines with any line break inside an entry made a line of its own.
QByteArrayList normalisedBody(const QByteArrayList &body) {
    const auto hasBreak = [](const QByteArray &line) {
        return line.contains('\r') || line.contains('\n');
    };
    if (std::none_of(body.cbegin(), body.cend(), hasBreak))
        return body; // the usual case: shared, not copied
    QByteArrayList lines;
    lines.reserve(body.size());
    for (const QByteArray &line : body) {
        if (line.contains('\r') || line.contains('\n')) {
            QByteArrayList pieces = SplitTextLines(line);
            if (pieces.isEmpty())
                pieces.append(QByteArray());
            lines += pieces;
        } else {
            lines.append(line);
        }
    }
    return lines;
}

QByteArray preferredCharset(TCharSet charSet) {
    switch (charSet) {
    case csISO8859:
        return QByteArrayLiteral("ISO-8859-1");
    case csUTF8:
        return QByteArrayLiteral("UTF-8");
    case csUSASCII:
    case csISO2022jp:
        break;
    }
    return QByteArrayLiteral("US-ASCII");
}

QByteArray baseNameLower(const TmsAttItem &item) {
    return item.BaseName().toLower();
}

bool isAttrChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArrayView("!#$&+-.^_`|~").contains(c);
}

// A parameter such as name="report.pdf"; a non-ASCII value is written in the
// RFC 2231 form name*=utf-8''%XX.
QByteArray parameter(const QByteArray &name, const QByteArray &value) {
    const QByteArray safe = HeaderSafeText(value);
    if (IsAscii(safe)) {
        QByteArray quoted = safe;
        quoted.replace('\\', "\\\\").replace('"', "\\\"");
        return name + "=\"" + quoted + '"';
    }
    static const char hex[] = "0123456789ABCDEF";
    QByteArray result = name + "*=utf-8''";
    for (char c : CharsetToUtf8(safe, "UTF-8")) {
        if (isAttrChar(c)) {
            result += c;
        } else {
            result += '%';
            result += hex[quint8(c) >> 4];
            result += hex[quint8(c) & 15];
        }
    }
    return result;
}

bool isFieldName(const QByteArray &line) {
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return false;
    for (qsizetype i = 0; i < colon; ++i)
        if (quint8(line[i]) < 33 || quint8(line[i]) > 126)
            return false;
    return true;
}

bool startsWithBlank(const QByteArray &line) {
    return !line.isEmpty() && (line[0] == ' ' || line[0] == '\t');
}

// The header names the mail encoder writes itself; custom lines of these
// names are dropped (the first of each, like DeleteHeader).
const char *const kStandardHeaders[] = {"From",
                                        "To",
                                        "CC",
                                        "BCC",
                                        "Return-Receipt-To",
                                        "X-Priority",
                                        "Subject",
                                        "Mime-Version",
                                        "Content-Type",
                                        "X-Encoding",
                                        "Content-Transfer-Encoding"};

bool dataHasLine(const QByteArray &data, const QByteArray &delimiter) {
    return data.startsWith(delimiter) || data.contains(QByteArray("\n" + delimiter)) ||
           data.contains(QByteArray("\r" + delimiter));
}

} // namespace

// --- entry points -------------------------------------------------------------

void EncodeMessage(TmsCustomMessage &message, QIODevice &out) {
    std::unique_ptr<TmsCustomEncoder> encoder;
    if (auto *mail = dynamic_cast<TmsMessage *>(&message))
        encoder = std::make_unique<TmsMessageEncoder>(*mail);
    else if (auto *article = dynamic_cast<TmsArticle *>(&message))
        encoder = std::make_unique<TmsArticleEncoder>(*article);
    else
        throw EMessageError(QStringLiteral("Unknown message kind"));
    encoder->setStream(&out);
    encoder->Encode();
}

QByteArray EncodeMessage(TmsCustomMessage &message) {
    QByteArray text;
    QBuffer buffer(&text);
    buffer.open(QIODevice::WriteOnly);
    EncodeMessage(message, buffer);
    buffer.close();
    return text;
}

QByteArray NewBoundary() {
    QByteArray boundary(8, '0');
    for (char &digit : boundary)
        digit = char('0' + QRandomGenerator::global()->bounded(9));
    return boundary;
}

QByteArray MailDateNow() {
    // The text changes once a second; a send run writes many messages a
    // second, so the last one is kept.
    thread_local qint64 cachedSecond = -1;
    thread_local QByteArray cachedText;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second == cachedSecond)
        return cachedText;
    const QDateTime now = QDateTime::fromSecsSinceEpoch(second);
    const int offset = now.offsetFromUtc() / 60;
    const int magnitude = offset < 0 ? -offset : offset;
    cachedText =
        QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() +
        (offset < 0 ? " -" : " +") + QByteArray::number(magnitude / 60).rightJustified(2, '0') +
        QByteArray::number(magnitude % 60).rightJustified(2, '0');
    cachedSecond = second;
    return cachedText;
}

QByteArray NewMessageId(const QByteArray &senderAddress) {
    static std::atomic<quint64> counter{0};
    QByteArray domain = senderAddress.mid(senderAddress.lastIndexOf('@') + 1);
    bool sane = !domain.isEmpty() && !domain.startsWith('.') && !domain.endsWith('.') &&
                !domain.contains("..");
    for (char c : domain)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.'))
            sane = false;
    if (!sane || !senderAddress.contains('@'))
        domain = QByteArrayLiteral("localhost");
    // The program's start time and a random part, both drawn once, and a
    // counter: unique without formatting a date for every message.
    static const QByteArray unique =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddhhmmsszzz")).toLatin1() +
        '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + '.';
    return '<' + unique + QByteArray::number(++counter) + '@' + domain + '>';
}

// --- the common encoder --------------------------------------------------------

TmsCustomEncoder::TmsCustomEncoder(TmsCustomMessage &message) : m_message(message) {}

TmsCustomEncoder::~TmsCustomEncoder() = default;

void TmsCustomEncoder::Flush() {
    if (m_out.isEmpty())
        return;
    if (!m_stream)
        throw EFileError(QStringLiteral("No output stream"));
    if (m_stream->write(m_out) != m_out.size())
        throw EFileError(
            QStringLiteral("Cannot write the message: %1").arg(m_stream->errorString()));
    m_out.clear();
}

void TmsCustomEncoder::WriteText(QByteArrayView line) {
    const qsizetype at = m_out.size();
    m_out.resize(at + line.size() + 2);
    char *out = m_out.data() + at;
    if (!line.isEmpty())
        std::memcpy(out, line.data(), size_t(line.size()));
    out[line.size()] = '\r';
    out[line.size() + 1] = '\n';
    if (m_out.size() >= kFlushSize)
        Flush();
}

void TmsCustomEncoder::WriteHeaderLine(const QByteArray &line) {
    for (const QByteArray &physical : FoldHeaderLine(line))
        WriteLine(physical);
}

bool TmsCustomEncoder::HasCustomHeader(const QByteArray &name) const {
    if (m_message.Headers().isEmpty())
        return false;
    const QByteArray prefix = name.toUpper() + ':';
    for (const QByteArray &line : m_message.Headers())
        if (line.toUpper().startsWith(prefix))
            return true;
    return false;
}

void TmsCustomEncoder::WriteCustomHeaders() {
    if (m_message.Headers().isEmpty())
        return;
    QByteArrayList headers = m_message.Headers();
    for (const char *name : kStandardHeaders)
        DeleteHeader(headers, name);
    // Each entry may hold line breaks of its own: whatever follows a break is
    // made a continuation line, so no entry can add a header or end the block.
    QByteArrayList fields;
    for (const QByteArray &entry : headers) {
        const QByteArrayList pieces = SplitTextLines(QByteArray(entry).replace('\0', ""));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            QByteArray piece = pieces[i];
            if (piece.trimmed().isEmpty())
                continue;
            if (i > 0 && !startsWithBlank(piece))
                piece.prepend(' ');
            if (startsWithBlank(piece)) {
                if (fields.isEmpty())
                    throw EMessageError(
                        QStringLiteral("Invalid header line: %1").arg(QString::fromUtf8(piece)));
                fields.last() += piece; // unfolded; folded again below
            } else if (isFieldName(piece)) {
                fields.append(piece);
            } else {
                throw EMessageError(
                    QStringLiteral("Invalid header line: %1").arg(QString::fromUtf8(piece)));
            }
        }
    }
    for (const QByteArray &field : fields)
        WriteHeaderLine(field);
}

QByteArray TmsCustomEncoder::PhraseText(const QByteArray &utf8Name) const {
    QByteArray name = HeaderSafeText(utf8Name).trimmed();
    if (name.isEmpty())
        return {};
    if (m_message.CharSet() == csISO2022jp && m_message.Encoding() == meMIME &&
        name.startsWith('\x1b'))
        return EncodeHeaderWord(name);
    // A name the user quoted already is written as it stands.
    if (IsAscii(name) && name.contains('"'))
        return name;
    return FormatDisplayName(CharsetToUtf8(name, "UTF-8"), preferredCharset(m_message.CharSet()));
}

QByteArray TmsCustomEncoder::SubjectText(const QByteArray &utf8Subject) const {
    const QByteArray subject = HeaderSafeText(utf8Subject);
    if (m_message.CharSet() == csISO2022jp && m_message.Encoding() == meMIME &&
        subject.startsWith('\x1b'))
        return EncodeHeaderWord(subject);
    return EncodeHeaderWords(CharsetToUtf8(subject, "UTF-8"),
                             preferredCharset(m_message.CharSet()));
}

QByteArray TmsCustomEncoder::Mailbox(const QByteArray &name, const QByteArray &address) const {
    return PhraseText(name) + " <" + HeaderSafeText(address).trimmed() + '>';
}

void TmsCustomEncoder::Encode() {
    m_out.clear();
    m_out.reserve(8192);

    // The body as it will be written: in the charset asked for when it
    // carries every character, else UTF-8; quoted-printable when the bytes
    // are not plain short 7bit lines.
    const QByteArrayList lines = normalisedBody(m_message.Body());
    const bool ascii =
        std::all_of(lines.cbegin(), lines.cend(), [](const QByteArray &l) { return IsAscii(l); });
    // ASCII text is the same in every charset: no need to join, convert and
    // split it again.
    const QByteArray utf8 = ascii ? QByteArray() : CharsetToUtf8(lines.join("\r\n"), "UTF-8");
    QByteArray label;
    QByteArray bytes;
    if (ascii) {
        label = m_message.CharSet() == csISO2022jp
                    ? QByteArrayLiteral("iso-2022-jp")
                    : preferredCharset(m_message.CharSet()).toLower();
    } else if (m_message.CharSet() == csISO2022jp && IsAscii(utf8)) {
        label = QByteArrayLiteral("iso-2022-jp");
        bytes = utf8;
    } else {
        label = BestCharset(utf8, preferredCharset(m_message.CharSet()));
        if (!Utf8ToCharset(utf8, label, bytes)) {
            label = QByteArrayLiteral("UTF-8");
            bytes = utf8;
        }
        label = label.toLower();
    }
    bool longLines = false;
    for (const QByteArray &line : lines)
        longLines = longLines || line.size() > kLongLine;
    m_bodyCharset = label;
    if (ascii) {
        m_bodyQuotedPrintable = label == "iso-8859-1" || longLines ||
                                std::any_of(lines.cbegin(), lines.cend(),
                                            [](const QByteArray &l) { return l.contains('\0'); });
        m_bodyLines = lines;
    } else {
        m_bodyQuotedPrintable =
            label == "iso-8859-1" || longLines || !IsAscii(bytes) || bytes.contains('\0');
        m_bodyLines = lines.isEmpty() ? QByteArrayList() : bytes.split('\n');
        for (QByteArray &line : m_bodyLines)
            line.chop(line.endsWith('\r') ? 1 : 0);
    }
    // RFC 5322 2.1.1: no body line longer than 78 characters on the wire.
    // A text that fits goes as it stands. A longer line of 7bit text goes
    // as format=flowed (RFC 3676), which a reader joins back into the one
    // paragraph; when flowing cannot bring every line within 78 (a word,
    // such as a URL, longer than that), the body goes quoted-printable,
    // whose soft breaks may fall inside a word.
    const auto tooLong = [](const QByteArray &l) { return l.size() > Flowed::MaxLineLength; };
    if (!m_bodyQuotedPrintable && std::any_of(m_bodyLines.cbegin(), m_bodyLines.cend(), tooLong)) {
        QByteArrayList flowed = Flowed::Encode(m_bodyLines);
        if (std::none_of(flowed.cbegin(), flowed.cend(), tooLong)) {
            m_unflowedLines = std::exchange(m_bodyLines, std::move(flowed));
            m_bodyFlowed = true;
        } else {
            m_bodyQuotedPrintable = true;
        }
    }
    if (m_bodyQuotedPrintable) {
        QByteArrayList encoded;
        for (const QByteArray &line : std::as_const(m_bodyLines)) {
            const QByteArrayList pieces = TQuotedPrintable::EncodeBytes(line);
            if (pieces.isEmpty())
                encoded.append(QByteArray());
            else
                encoded += pieces;
        }
        m_bodyLines = encoded;
    }

    WriteHeaders();
    if (m_message.Encoding() == meUU) {
        WriteUUMessage();
    } else {
        const QByteArray type = m_message.ContentType();
        const qsizetype count = m_message.Attachments().Count();
        if (type == "multipart/mixed")
            WriteMultipart(false);
        else if (type == "multipart/alternative")
            WriteMultipart(true);
        else if (type == "text/plain")
            count > 0 ? WriteSinglePart() : WritePlainBody();
        else if (count > 0)
            WriteSinglePart();
        else
            // A type set by the user for a body without attachments (such as
            // text/html): the body is written under that type.
            WriteFormattedBody(type);
    }
    Flush();
}

void TmsCustomEncoder::WriteBodyPartHeaders() {
    WriteLine("Content-Type: text/plain; charset=\"" + m_bodyCharset + '"' +
              (m_bodyFlowed ? "; format=flowed" : ""));
    WriteLine(m_bodyQuotedPrintable ? "Content-Transfer-Encoding: quoted-printable"
                                    : "Content-Transfer-Encoding: 7bit");
}

void TmsCustomEncoder::WriteBodyLines() {
    for (const QByteArray &line : std::as_const(m_bodyLines))
        WriteLine(line);
}

void TmsCustomEncoder::WritePlainBody() {
    WriteBodyPartHeaders();
    WriteLine({});
    WriteBodyLines();
}

void TmsCustomEncoder::WriteFormattedBody(const QByteArray &contentType) {
    QByteArray line = "Content-Type: " + HeaderSafeText(contentType);
    if (m_bodyCharset != "us-ascii")
        line += "; charset=\"" + m_bodyCharset + '"';
    WriteLine(line);
    WriteLine("Content-Transfer-Encoding: quoted-printable");
    WriteLine({});
    if (m_bodyQuotedPrintable) {
        WriteBodyLines();
        return;
    }
    // Flowing is for text/plain only: this type gets the lines as written.
    for (const QByteArray &plain : std::as_const(m_bodyFlowed ? m_unflowedLines : m_bodyLines)) {
        const QByteArrayList pieces = TQuotedPrintable::EncodeBytes(plain);
        if (pieces.isEmpty())
            WriteLine({});
        for (const QByteArray &piece : pieces)
            WriteLine(piece);
    }
}

namespace {

QByteArray transferName(const TmsAttItem &item) {
    if (item.TransferEncoding() == te7Bit && !IsAscii(item.Data()))
        return QByteArrayLiteral("8bit"); // RFC 2045 2.8: 8-bit lines are not 7bit
    return TransferEncodingName(item.TransferEncoding());
}

} // namespace

void TmsCustomEncoder::WriteSinglePart() {
    const TmsAttItem &item = m_message.Attachments().Items(0);
    const bool single = m_message.Attachments().Count() == 1;
    const bool html = single && baseNameLower(item) == "_htmbody.htm";
    const bool rtf = single && baseNameLower(item) == "_rtfbody.rtf";
    const QByteArray name = item.BaseName();
    if (html)
        WriteLine("Content-Type: text/html");
    else if (rtf)
        WriteLine("Content-Type: text/rtf");
    else
        WriteHeaderLine("Content-Type: " + HeaderSafeText(item.ContentType()) + "; " +
                        parameter("name", name));
    WriteLine("Content-Transfer-Encoding: " + transferName(item));
    if (!html && !rtf)
        WriteHeaderLine("Content-Disposition: attachment; " + parameter("filename", name));
    WriteLine({});
    WriteAttachmentData(item, false);
}

void TmsCustomEncoder::WriteMultipart(bool alternative) {
    const TmsAttList &attachments = m_message.Attachments();
    const bool hasBody = !m_message.Body().isEmpty();
    bool htmlFirst = !hasBody && attachments.Count() > 0 &&
                     baseNameLower(attachments.Items(0)) == "_htmbody.htm";
    bool rtfFirst = !hasBody && attachments.Count() > 0 &&
                    baseNameLower(attachments.Items(0)) == "_rtfbody.rtf";

    // RFC 2046 5.1.1: the delimiter must not occur in the encapsulated text;
    // Base64 never holds "--", so only the text lines need a look.
    auto newBoundary = [&] {
        for (;;) {
            QByteArray boundary = NewBoundary();
            const QByteArray delimiter = "--" + boundary;
            bool clash = false;
            for (const QByteArray &line : std::as_const(m_bodyLines))
                clash = clash || line.startsWith(delimiter);
            for (qsizetype i = 0; i < attachments.Count() && !clash; ++i)
                if (attachments.Items(i).TransferEncoding() != teBase64)
                    clash = dataHasLine(attachments.Items(i).Data(), delimiter);
            if (!clash)
                return boundary;
        }
    };

    QByteArray boundary = newBoundary();
    WriteLine("Content-Type: " + m_message.ContentType() + "; boundary=\"" + boundary + '"');
    WriteLine({});
    WriteLine("This is a multipart message in MIME format");
    WriteLine({});
    WriteLine("--" + boundary);

    bool nested =
        attachments.Count() > 0 && baseNameLower(attachments.Items(0)).startsWith("_alt.");
    QByteArray outer;
    if (nested && !alternative) {
        outer = boundary;
        boundary = newBoundary();
        WriteLine("Content-Type:  multipart/alternative; boundary=\"" + boundary + '"');
        WriteLine("Content-Transfer-Encoding: 7bit");
        WriteLine({});
        WriteLine("--" + boundary);
    }
    if (hasBody) {
        WriteBodyPartHeaders();
        WriteLine({});
        WriteBodyLines();
        WriteLine({});
        // A type set to multipart by the user with a body alone: it is the
        // only part.
        WriteLine("--" + boundary + (attachments.Count() == 0 ? "--" : ""));
    }
    for (qsizetype i = 0; i < attachments.Count(); ++i) {
        const TmsAttItem &item = attachments.Items(i);
        if (i > 0)
            htmlFirst = rtfFirst = false;
        const bool bare = alternative || nested || htmlFirst || rtfFirst;
        const QByteArray name = item.BaseName();
        QByteArray type = "Content-Type: " + HeaderSafeText(item.ContentType());
        if (!bare)
            type += "; " + parameter("name", name);
        WriteHeaderLine(type);
        WriteLine("Content-Transfer-Encoding: " + transferName(item));
        if (!bare)
            WriteHeaderLine("Content-Disposition: attachment; " + parameter("filename", name));
        WriteLine({});
        WriteAttachmentData(item, true);
        if (i == attachments.Count() - 1) {
            WriteLine("--" + boundary + "--");
            if (nested && !alternative) {
                // The inner group ran to the end: close the outer one too.
                WriteLine({});
                WriteLine("--" + outer + "--");
            }
        } else if (nested && !baseNameLower(attachments.Items(i + 1)).startsWith("_alt.")) {
            nested = false;
            WriteLine("--" + boundary + "--");
            boundary = outer;
            WriteLine({});
            WriteLine("--" + boundary);
        } else {
            WriteLine("--" + boundary);
        }
    }
}

void TmsCustomEncoder::WriteAttachmentData(const TmsAttItem &item, bool delimited) {
    // RFC 2046 5.1.1: the line break before a delimiter belongs to the
    // delimiter. So inside a multipart one empty line follows the data
    // exactly when the data's last line break is part of the data; the
    // receiver then gets every byte back.
    const QByteArray &data = item.Data();
    bool lastBreakIsData = true;
    switch (item.TransferEncoding()) {
    case teBase64:
        EncodeBase64Lines(data.constData(), data.size(), m_out, 57);
        break;
    case teQuotedPrintable: {
        const qsizetype start = m_out.size();
        TQuotedPrintable::EncodeBytesTo(data, m_out, TQuotedPrintable::LineBreaks::Exact);
        // A soft break ends data that has no final line break of its own.
        lastBreakIsData = !QByteArrayView(m_out).sliced(start).endsWith("=\r\n");
        break;
    }
    case te7Bit:
        for (const QByteArray &line : SplitTextLines(data))
            WriteLine(line);
        lastBreakIsData = data.endsWith('\r') || data.endsWith('\n');
        break;
    }
    if (delimited && lastBreakIsData)
        WriteLine({});
    if (m_out.size() >= kFlushSize)
        Flush();
}

void TmsCustomEncoder::WriteUUMessage() {
    WriteLine({});
    // No Content-Type can say this text is flowed, so each paragraph stays
    // one line and the reader wraps it for display. Only a line past the
    // 998 characters of RFC 5322 2.1.1, which a server may refuse or cut,
    // is broken: after its last blank within 998, else at 998.
    for (const QByteArray &line : normalisedBody(m_message.Body())) {
        QByteArrayView rest(line);
        while (rest.size() > kMaxLine) {
            qsizetype cut = rest.first(kMaxLine).lastIndexOf(' ') + 1;
            if (cut <= 0)
                cut = kMaxLine;
            WriteText(rest.first(cut));
            rest = rest.sliced(cut);
        }
        WriteText(rest);
    }
    const TmsAttList &attachments = m_message.Attachments();
    for (qsizetype i = 0; i < attachments.Count(); ++i) {
        const TmsAttItem &item = attachments.Items(i);
        QByteArray name = HeaderSafeText(item.BaseName());
        if (name.contains(' '))
            name = '"' + name + '"';
        WriteLine({});
        WriteLine("begin 600 " + name);
        const QByteArray &data = item.Data();
        for (qsizetype at = 0; at < data.size(); at += 45)
            WriteLine(EncodeUULine(QByteArray::fromRawData(
                data.constData() + at, std::min<qsizetype>(45, data.size() - at))));
        WriteLine("`");
        WriteLine("end");
    }
}

// --- the mail message ------------------------------------------------------------

TmsMessageEncoder::TmsMessageEncoder(TmsMessage &message)
    : TmsCustomEncoder(message), m_mail(message) {}

void TmsCustomEncoder::WriteMailboxLine(const QByteArray &prefix, const QByteArray &name,
                                        const QByteArray &address, const QByteArray &suffix) {
    const QByteArray phrase = PhraseText(name);
    const QByteArray mailbox = " <" + HeaderSafeText(address).trimmed() + '>' + suffix;
    const QByteArray line = prefix + phrase + mailbox;
    // Encoded words and atoms fold between words. A quoted string is not
    // broken inside (some readers keep such a line break in the name); the
    // line is folded before the address instead.
    if (line.size() <= 78 || !phrase.startsWith('"')) {
        // Folded as a header; a continuation prefix of blanks is kept.
        const bool continuation = prefix.startsWith(' ');
        QByteArrayList folded = FoldHeaderLine(continuation ? "X:" + line.mid(2) : line);
        if (continuation)
            folded[0] = QByteArray(2, ' ') + folded[0].mid(2);
        for (const QByteArray &physical : std::as_const(folded))
            WriteLine(physical);
        return;
    }
    WriteLine(prefix + phrase);
    WriteLine(mailbox);
}

void TmsMessageEncoder::WriteAddressHeader(const QByteArray &name, const TmsAddressList &list) {
    if (list.Count() == 0)
        return;
    QByteArray prefix = name.endsWith(':') ? name : name + ':';
    prefix = prefix.leftJustified(10, ' ');
    for (qsizetype i = 0; i < list.Count(); ++i) {
        const TmsMailAddress &entry = list.Items(i);
        // Every further entry is a continuation line of ten blanks.
        WriteMailboxLine(i == 0 ? prefix : QByteArray(10, ' '), entry.Name(), entry.Address(),
                         i + 1 < list.Count() ? QByteArray(",") : QByteArray());
    }
}

void TmsMessageEncoder::WriteHeaders() {
    WriteMailboxLine("From:     ", m_mail.Sender().Name(), m_mail.Sender().Address(), {});
    WriteAddressHeader("To", m_mail.Recipients());
    WriteAddressHeader("CC", m_mail.CC());
    // RFC 5322 3.6: a Date is required and a Message-ID expected; custom
    // lines of these names take their place.
    if (!HasCustomHeader("Date"))
        WriteLine("Date: " + MailDateNow());
    if (!HasCustomHeader("Message-ID"))
        WriteLine("Message-ID: " + NewMessageId(m_mail.Sender().Address()));
    if (m_mail.ReturnReceipt())
        WriteLine("Return-Receipt-To: <" + HeaderSafeText(m_mail.Sender().Address()).trimmed() +
                  '>');
    if (m_mail.Priority() == ptLow)
        WriteLine("X-Priority: 5");
    else if (m_mail.Priority() == ptHigh)
        WriteLine("X-Priority: 1");
    WriteCustomHeaders();
    if (!m_mail.Subject().isEmpty())
        WriteHeaderLine("Subject: " + SubjectText(m_mail.Subject()));
    if (m_mail.Encoding() == meMIME)
        WriteLine("Mime-Version: 1.0");
}

// --- the news article -----------------------------------------------------------

TmsArticleEncoder::TmsArticleEncoder(TmsArticle &article)
    : TmsCustomEncoder(article), m_article(article) {}

void TmsArticleEncoder::WriteHeaders() {
    WriteMailboxLine("From:     ", m_article.Sender().Name(), m_article.Sender().Address(), {});
    WriteHeaderLine("Newsgroups: " + HeaderSafeText(m_article.NewsGroups()));
    if (!HasCustomHeader("Date"))
        WriteLine("Date: " + MailDateNow());
    if (!HasCustomHeader("Message-ID"))
        WriteLine("Message-ID: " + (m_article.MessageID().isEmpty()
                                        ? NewMessageId(m_article.Sender().Address())
                                        : HeaderSafeText(m_article.MessageID())));
    WriteCustomHeaders();
    if (!m_article.Subject().isEmpty())
        WriteHeaderLine("Subject:  " + SubjectText(m_article.Subject()));
    if (m_article.Encoding() == meMIME)
        WriteLine("Mime-Version: 1.0");
}
