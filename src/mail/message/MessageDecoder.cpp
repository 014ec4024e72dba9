/*
 * Turns an RFC 822 text into a message object. The text is held as a line stream; the header block
 * is read first and handed to the message's ReadHeaderFields, then MIME-Version picks the MIME
 * path (multipart, single non-text part, or text body) or the plain path with uuencoded files. The
 * multipart steps share the current boundary, the last delimiter line seen, a flag for part
 * headers already read, and the outer boundary while inside a nested alternative. Any Exception
 * thrown on the way ends decoding with an explanation in the body.
 */
#include "mail/message/MessageDecoder.h"

#include "base/ProcessMessages.h"
#include "mail/LineStream.h"
#include "mail/MailExceptions.h"
#include "mail/MailUtils.h"
#include "mail/coding/Base64.h"
#include "mail/coding/Charsets.h"
#include "mail/coding/QuotedPrintable.h"
#include "mail/coding/UUCode.h"
#include "mail/message/HeaderFields.h"
#include "mail/message/Message.h"

#include <QIODevice>

namespace {

// Messages of the EMessageParserError exceptions thrown below; Decode writes them into the body.
const QString kNoBoundary = QStringLiteral("Cannot find boundary");
const QString kNoClosingBoundary = QStringLiteral("Cannot find closing boundary");
const QString kAttachmentError = QStringLiteral("Error decoding the attachment");

// Maps a charset label to the coarse setting; an unlisted label such as "koi8-r" gives csUSASCII.
// The body itself is converted with the label, not with this setting.
TCharSet charSetOf(const QByteArray &label) {
    const QByteArray lower = label.toLower();
    if (lower == "iso-2022-jp")
        return csISO2022jp;
    if (lower == "utf-8" || lower == "utf8")
        return csUTF8;
    if (lower.startsWith("iso-8859") || lower == "latin1" || lower == "windows-1252")
        return csISO8859;
    return csUSASCII;
}

enum class PartCoding { Plain, Base64, UUE, QuotedPrintable };

// "x-uuencode" and "x-uue" match by prefix; "7bit", "8bit", "binary" and an empty value all fall
// to Plain.
PartCoding codingOf(const QByteArray &transferEncoding) {
    const QByteArray lower = transferEncoding.toLower().trimmed();
    if (lower == "base64")
        return PartCoding::Base64;
    if (lower.startsWith("x-uue"))
        return PartCoding::UUE;
    if (lower == "quoted-printable")
        return PartCoding::QuotedPrintable;
    return PartCoding::Plain;
}

// A uuencoded part is recorded with teBase64; plain parts get te7Bit.
TTransferEncoding transferOf(PartCoding coding) {
    switch (coding) {
    case PartCoding::Base64:
    case PartCoding::UUE:
        return teBase64;
    case PartCoding::QuotedPrintable:
        return teQuotedPrintable;
    case PartCoding::Plain:
        break;
    }
    return te7Bit;
}

class Decoder {
public:
    Decoder(const QByteArray &text, TmsCustomMessage &message) : m_text(text), m_message(message) {}

    // Headers are applied before the body is read, so sender, recipients and subject stay set even
    // when body decoding fails. The MIME path is taken when MIME-Version contains "1.0".
    void Decode() {
        try {
            ReadHeaders(m_messageHeaders);
            ApplyHeaderFields();
            if (GetHeaderValue(m_messageHeaders, "MIME-VERSION").contains("1.0"))
                DecodeMime();
            else
                DecodePlain();
        } catch (const Exception &error) {
            // Whatever the text holds, nothing is lost: what was read stays
            // and the whole text is attached.
            StoreOriginal(error.message());
        }
    }

private:
    // Reads header lines up to the first empty line (consumed), the end, or
    // the first line that cannot be part of a header: that line is left to
    // begin the body, as other mail readers read a header block without its
    // empty line, so no text is lost in the headers.
    void ReadHeaders(TmsHeaders &headers) {
        // Cleared first because the same lists are reused for every part.
        headers.clear();
        QByteArray line;
        for (;;) {
            // Saved so a rejected line can be pushed back with Seek.
            const qsizetype start = m_text.Position();
            if (!m_text.ReadLine(line) || line.isEmpty())
                return;
            if (!CanBeHeaderLine(line, headers.isEmpty())) {
                m_text.Seek(start);
                return;
            }
            headers.append(line);
        }
    }

    // A header field (RFC 5322 2.2: a name of printable ASCII other than
    // the colon, then the colon; blanks before it as RFC 822 allowed), a
    // continuation line, or an mbox "From " line at the very top.
    static bool CanBeHeaderLine(const QByteArray &line, bool first) {
        // Traces: "Subject: x" stops at the colon, true; "Subject : x" skips the blank, true;
        // "Hello world" stops at the blank and then finds "w", false; ":x" has an empty name,
        // false.
        if (line.startsWith(' ') || line.startsWith('\t'))
            return true;
        if (first && line.startsWith("From "))
            return true;
        qsizetype i = 0;
        while (i < line.size() && line[i] >= 33 && line[i] <= 126 && line[i] != ':')
            ++i;
        if (i == 0)
            return false;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        return i < line.size() && line[i] == ':';
    }

    void ApplyHeaderFields() {
        if (auto *mail = dynamic_cast<TmsMessage *>(&m_message)) {
            // Read afresh: a second reading must not list every address twice.
            mail->Recipients().Clear();
            mail->CC().Clear();
            mail->BCC().Clear();
        }
        m_message.ReadHeaderFields(m_messageHeaders);
    }

    // With boundary "--b1": "--b1", "--b1  " and "--b1--" are delimiters, "--b1x" is not. The
    // close delimiter is accepted here too, so it also ends a part.
    bool IsDelimiter(const QByteArray &line) const {
        return line.startsWith(m_boundary) && (line.size() == m_boundary.size() ||
                                               line.mid(m_boundary.size()).trimmed().isEmpty() ||
                                               line.mid(m_boundary.size()).trimmed() == "--");
    }
    // Only "--b1--", optionally followed by white space, closes.
    bool IsCloseDelimiter(const QByteArray &line) const {
        return line.startsWith(m_boundary) && line.mid(m_boundary.size()).trimmed() == "--";
    }

    // Skips lines up to the delimiter line; false at the end of the text.
    bool SkipToBoundary() {
        // Preamble lines before the delimiter are dropped; the delimiter itself goes to m_lastLine
        // for the close check.
        QByteArray line;
        while (m_text.ReadLine(line))
            if (IsDelimiter(line)) {
                m_lastLine = line;
                return true;
            }
        return false;
    }

    void DecodeMime() {
        // For this exact X-Mailer value the Content-Type header is removed before the type is
        // read, so the message is decoded as a text body.
        if (GetHeaderValue(m_messageHeaders, "X-Mailer") == "V Mailsystem R #0001")
            DeleteHeader(m_messageHeaders, "Content-Type");
        const QByteArray type = GetHeaderValue(m_messageHeaders, "Content-type").toLower();
        // Checked before the general multipart test, since "multipart/alternative" contains
        // "multipart"; the flag makes unnamed later parts "_alt.N". Any other multipart subtype,
        // e.g. related, is read the same way.
        if (type.contains("multipart/alternative")) {
            m_topAlternative = true;
            DecodeMultipart();
        } else if (type.contains("multipart")) {
            DecodeMultipart();
        } else if (!type.isEmpty() && !type.contains("text/")) {
            DecodeSinglePart();
        } else {
            // A text type with a name parameter is a file too, except the name "cc:mail".
            const QByteArray name = GetParameter("name", type);
            if (!name.isEmpty() && name != "cc:mail")
                DecodeSinglePart();
            else
                DecodeTextBody();
        }
    }

    static QByteArray charsetParameter(const TmsHeaders &headers) {
        return GetParameter("charset", GetHeaderValue(headers, "Content-Type"));
    }

    // A missing charset label is read as us-ascii.
    QByteArrayList TextToBody(const QByteArray &bytes, const QByteArray &charset) {
        return SplitTextLines(CharsetToUtf8(bytes, charset.isEmpty() ? "us-ascii" : charset));
    }

    void DecodeTextBody() {
        const QByteArray type = GetHeaderValue(m_messageHeaders, "Content-Type");
        const QByteArray media = FirstToken(type).toLower();
        // Only HTML and RTF are stored as the content type; other text types leave the stored one.
        if (media == "text/html" || media == "text/rtf")
            m_message.setContentType(media);
        m_message.Body().clear();
        PartCoding coding = codingOf(GetHeaderValue(m_messageHeaders, "Content-Transfer-Encoding"));
        // A plain transfer encoding with an X-MIME-Autoconverted header naming quoted-printable is
        // decoded as quoted-printable.
        if (coding == PartCoding::Plain &&
            GetHeaderValue(m_messageHeaders, "X-MIME-Autoconverted").contains("quoted-printable"))
            coding = PartCoding::QuotedPrintable;
        const QByteArray charset = GetParameter("charset", type);
        SetCharSet(charset, coding);

        QByteArrayList lines;
        QByteArray line;
        while (m_text.ReadLine(line)) {
            if (coding == PartCoding::Plain && IsUUBeginLine(line)) {
                // A plain text holding a uuencoded file: read it as such.
                m_text.Reset();
                m_message.Body().clear();
                ReadHeaders(m_messageHeaders);
                ApplyHeaderFields();
                DecodePlain();
                return;
            }
            lines.append(line);
        }
        // The text ran to its end, so the content ends with a line break.
        m_message.Body() = TextToBody(DecodeContent(lines, coding, true), charset);
    }

    // A charset label wins; without one, quoted-printable implies csISO8859; otherwise the setting
    // is left as it was.
    void SetCharSet(const QByteArray &charset, PartCoding coding) {
        if (!charset.isEmpty())
            m_message.setCharSet(charSetOf(charset));
        else if (coding == PartCoding::QuotedPrintable)
            m_message.setCharSet(csISO8859);
    }

    // The bytes of a part's content lines. `endsWithBreak`: the content ends
    // with a line break (the text ran to its end, or an empty line stood
    // before the delimiter, RFC 2046 5.1.1: the CR LF before a delimiter
    // belongs to the delimiter).
    static QByteArray DecodeContent(QByteArrayList lines, PartCoding coding, bool endsWithBreak) {
        QByteArray data;
        switch (coding) {
        // Blank lines are skipped, and Finish's result is appended after the last line.
        case PartCoding::Base64: {
            TBase64Decoder decoder;
            for (const QByteArray &line : std::as_const(lines))
                if (!line.trimmed().isEmpty())
                    decoder.AddLine(line, data);
            data += decoder.Finish();
            break;
        }
        case PartCoding::UUE:
            // The begin line, the "`" line, "end" in any case and blank lines carry no data and
            // are skipped.
            for (const QByteArray &line : std::as_const(lines)) {
                const QByteArray trimmed = line.trimmed();
                if (trimmed.isEmpty() || IsUUBeginLine(line) || trimmed == "`" ||
                    trimmed.toLower() == "end")
                    continue;
                data += DecodeUULine(line);
            }
            break;
        case PartCoding::QuotedPrintable: {
            data = TQuotedPrintable::DecodeLines(lines);
            // A last line ending in "=" is a soft break, so the decoded text has no break to drop.
            const bool soft = !lines.isEmpty() && lines.last().trimmed().endsWith('=');
            // Drops a final CR LF when the content did not end with a line break, so a part "hi"
            // followed directly by the delimiter keeps no line end.
            if (!endsWithBreak && !soft && data.endsWith("\r\n"))
                data.chop(2);
            break;
        }
        case PartCoding::Plain:
            // Lines "a" and "b" give a CR LF b CR LF with endsWithBreak and a CR LF b without it;
            // no lines give an empty result.
            data = lines.join("\r\n");
            if (endsWithBreak && !lines.isEmpty())
                data += "\r\n";
            break;
        }
        return data;
    }

    // Reads the lines up to a delimiter (kept in m_lastLine) or the end.
    // Returns whether the content ends with a line break.
    bool ReadPart(QByteArrayList &lines, bool *atDelimiter) {
        QByteArray line;
        *atDelimiter = false;
        while (m_text.ReadLine(line)) {
            // With no boundary set, every line to the end belongs to the part.
            if (!m_boundary.isEmpty() && IsDelimiter(line)) {
                m_lastLine = line;
                *atDelimiter = true;
                break;
            }
            lines.append(line);
        }
        // No delimiter means the text ended, which counts as a final break.
        if (!*atDelimiter)
            return true;
        // An empty line before the delimiter is the part's own last break: lines "hi", "" give
        // ["hi"] and true; "hi" alone gives false.
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
            return true;
        }
        return false;
    }

    // The rest of the text is the single part; its file name comes from the Content-Type name,
    // else the Content-Disposition filename, else "att.N" with N the number of attachments so far,
    // e.g. "att.0".
    void DecodeSinglePart() {
        auto item = std::make_unique<TmsAttItem>();
        const QByteArray type = GetHeaderValue(m_messageHeaders, "Content-Type");
        const QByteArray media = FirstToken(type).toLower();
        item->setFileName(FitFileName(GetParameter("name", type)));
        item->setContentType(media);
        const PartCoding coding =
            codingOf(GetHeaderValue(m_messageHeaders, "Content-Transfer-Encoding"));
        item->setTransferEncoding(transferOf(coding));
        if (item->FileName().isEmpty()) {
            QByteArray name =
                GetParameter("filename", GetHeaderValue(m_messageHeaders, "Content-Disposition"));
            if (name.isEmpty())
                name = "att." + QByteArray::number(m_message.Attachments().Count());
            item->setFileName(FitFileName(name));
            item->setTransferEncoding(transferOf(coding));
            item->setContentType(media);
        }
        QByteArrayList lines;
        QByteArray line;
        while (m_text.ReadLine(line)) {
            // A line of a lone "." ends a base64 part early.
            if (coding == PartCoding::Base64 && line == ".")
                break;
            lines.append(line);
        }
        // Parser errors pass through; any other Exception from decoding becomes the attachment
        // error, which Decode then turns into the stored original.
        try {
            item->setData(DecodeContent(lines, coding, true));
        } catch (const EMessageParserError &) {
            throw;
        } catch (const Exception &) {
            throw EMessageParserError(kAttachmentError);
        }
        m_message.Attachments().AddItem(std::move(item));
    }

    void DecodeMultipart() {
        // The raw value keeps the boundary bytes as sent, without encoded-word decoding. The
        // delimiter is the boundary with "--" before it, so boundary "b1" gives "--b1".
        const QByteArray boundary =
            GetParameter("boundary", GetRawHeaderValue(m_messageHeaders, "Content-Type"));
        if (boundary.isEmpty())
            throw EMessageParserError(kNoBoundary);
        m_boundary = "--" + boundary;
        if (!SkipToBoundary())
            throw EMessageParserError(kNoBoundary);
        DecodeFirstPart();
        DecodeParts();
    }

    void DecodeFirstPart() {
        ReadHeaders(m_partHeaders);
        QByteArray type = GetRawHeaderValue(m_partHeaders, "Content-Type");
        // iso-2022-jp in the first part sets the character set even when that part is not the
        // body.
        if (GetParameter("charset", type).toLower() == "iso-2022-jp")
            m_message.setCharSet(csISO2022jp);
        if (type.toLower().contains("multipart/alternative")) {
            // A nested alternative: the outer boundary is kept to return to, and its first part's
            // headers are read in place of the wrapper's. "--" alone means the part had no
            // boundary parameter.
            m_inAlternative = true;
            m_outerBoundary = m_boundary;
            m_boundary = "--" + GetParameter("boundary", type);
            if (m_boundary == "--" || !SkipToBoundary())
                throw EMessageParserError(kNoBoundary);
            ReadHeaders(m_partHeaders);
            type = GetRawHeaderValue(m_partHeaders, "Content-Type");
        }
        // The first part is the body text when it is plain text and not
        // marked as a file of its own.
        const QByteArray media = FirstToken(type).toLower();
        const QByteArray disposition = GetHeaderValue(m_partHeaders, "Content-Disposition");
        const bool isText = (media.isEmpty() || media == "text/plain") &&
                            GetParameter("name", type).isEmpty() &&
                            !disposition.toLower().startsWith("attachment") &&
                            GetParameter("filename", disposition).isEmpty();
        // A non-text first part becomes an attachment in DecodeParts, which must not read its
        // headers again.
        if (!isText) {
            m_partPending = true;
            return;
        }
        const PartCoding coding =
            codingOf(GetHeaderValue(m_partHeaders, "Content-Transfer-Encoding"));
        const QByteArray charset = GetParameter("charset", type);
        SetCharSet(charset, coding);
        QByteArrayList lines;
        bool atDelimiter = false;
        const bool endsWithBreak = ReadPart(lines, &atDelimiter);
        // The first part must end at a delimiter; running to the end of the text counts as a
        // missing boundary.
        if (!atDelimiter)
            throw EMessageParserError(kNoBoundary);
        m_message.Body() = TextToBody(DecodeContent(lines, coding, endsWithBreak), charset);
        // An empty first part still leaves one empty body line.
        if (m_message.Body().isEmpty())
            m_message.Body().append(QByteArray());
        // A close after the first part: inside an alternative the outer level resumes and may
        // itself close; otherwise the message had one text part, whose type is stored, and
        // decoding stops.
        if (IsCloseDelimiter(m_lastLine)) {
            if (m_inAlternative) {
                EndAlternative();
                if (IsCloseDelimiter(m_lastLine))
                    m_done = true;
            } else {
                m_message.setContentType(media.isEmpty() ? QByteArray("text/plain") : media);
                m_done = true;
            }
        }
    }

    // Restores the outer boundary and skips the rest of the alternative up to the next outer
    // delimiter, which then becomes m_lastLine.
    void EndAlternative() {
        m_inAlternative = false;
        m_boundary = m_outerBoundary;
        if (!SkipToBoundary())
            throw EMessageParserError(kNoClosingBoundary);
    }

    void DecodeParts() {
        ProcessMessagesThrottle throttle(10);
        while (!m_done && !m_text.EndOfLines()) {
            throttle.poll();
            if (!m_partPending)
                ReadHeaders(m_partHeaders);
            m_partPending = false;
            // A text ending right after a delimiter gives no empty extra part.
            if (m_text.EndOfLines() && m_partHeaders.isEmpty())
                break;
            const QByteArray type = GetHeaderValue(m_partHeaders, "Content-Type");
            // Without Content-Type a part is text/plain.
            const QByteArray media =
                type.isEmpty() ? QByteArray("text/plain") : FirstToken(type).toLower();
            auto item = std::make_unique<TmsAttItem>();
            item->setContentType(media);
            item->setFileName(FitFileName(GetParameter("name", type)));
            const PartCoding coding =
                codingOf(GetHeaderValue(m_partHeaders, "Content-Transfer-Encoding"));
            item->setTransferEncoding(transferOf(coding));
            if (item->FileName().isEmpty()) {
                const QByteArray name =
                    GetParameter("filename", GetHeaderValue(m_partHeaders, "Content-Disposition"));
                if (!name.isEmpty()) {
                    item->setFileName(FitFileName(name));
                } else {
                    const QByteArray number = QByteArray::number(m_message.Attachments().Count());
                    // Unnamed parts are numbered by the attachments so far; inside an alternative
                    // they get "_alt.N", e.g. a top-level alternative of text and HTML yields the
                    // body plus "_alt.0", which ContentType then reports as multipart/alternative.
                    item->setFileName((m_inAlternative || m_topAlternative ? "_alt." : "att.") +
                                      number);
                    item->setContentType(media);
                }
                item->setTransferEncoding(transferOf(coding));
            }
            QByteArrayList lines;
            bool atDelimiter = false;
            const bool endsWithBreak = ReadPart(lines, &atDelimiter);
            try {
                item->setData(DecodeContent(lines, coding, endsWithBreak));
            } catch (const EMessageParserError &) {
                throw;
            } catch (const Exception &) {
                throw EMessageParserError(kAttachmentError);
            }
            m_message.Attachments().AddItem(std::move(item));
            // No delimiter after the part: the text has ended.
            if (!atDelimiter)
                break;
            // Outside an alternative a close ends the message; inside one, decoding goes on at the
            // outer level unless the next outer delimiter closes too.
            if (IsCloseDelimiter(m_lastLine)) {
                if (!m_inAlternative)
                    break;
                EndAlternative();
                if (IsCloseDelimiter(m_lastLine))
                    break;
            }
        }
    }

    // Every line up to the first uuencode begin line is body text read as us-ascii.
    void DecodePlain() {
        QByteArray line;
        while (m_text.ReadLine(line)) {
            if (IsUUBeginLine(line)) {
                // The encoder writes one empty line before each file.
                if (!m_message.Body().isEmpty() && m_message.Body().last().isEmpty())
                    m_message.Body().removeLast();
                // Marks the message as uuencoded, which makes ContentType empty.
                m_message.setEncoding(meUU);
                DecodeUUFiles(line);
                return;
            }
            m_message.Body().append(CharsetToUtf8(line, "us-ascii"));
        }
    }

    void DecodeUUFiles(QByteArray begin) {
        for (;;) {
            auto item = std::make_unique<TmsAttItem>();
            // A begin line without a usable name gives "att.N".
            QByteArray name = UUBeginFileName(begin);
            if (name.isEmpty())
                name = "att." + QByteArray::number(m_message.Attachments().Count());
            item->setFileName(FitFileName(name));
            QByteArray data;
            QByteArray line;
            while (m_text.ReadLine(line)) {
                const QByteArray trimmed = line.trimmed();
                // A file ends at a "`" line or "end" in any case; empty lines are skipped.
                if (trimmed == "`" || trimmed.toUpper() == "END")
                    break;
                if (!line.isEmpty())
                    data += DecodeUULine(line);
            }
            item->setData(data);
            m_message.Attachments().AddItem(std::move(item));
            // Skip the "end" line that follows the last line; keep any other
            // text between and after the files.
            QByteArrayList between;
            bool next = false;
            while (m_text.ReadLine(line)) {
                // Only an "end" line coming first after the file is skipped; a later one is kept
                // as text.
                if (line.trimmed().toUpper() == "END" && between.isEmpty() && !next) {
                    next = true;
                    continue;
                }
                next = true;
                if (IsUUBeginLine(line)) {
                    // One empty line before the next file is dropped, as before the first.
                    if (!between.isEmpty() && between.last().isEmpty())
                        between.removeLast();
                    for (const QByteArray &text : std::as_const(between))
                        m_message.Body().append(CharsetToUtf8(text, "us-ascii"));
                    begin = line;
                    break;
                }
                between.append(line);
            }
            // At the end of the text the lines after the last file join the body.
            if (m_text.EndOfLines()) {
                for (const QByteArray &text : std::as_const(between))
                    m_message.Body().append(CharsetToUtf8(text, "us-ascii"));
                return;
            }
        }
    }

    // Appended after whatever body was already read, so partial text stays above the explanation.
    void StoreOriginal(const QString &error) {
        m_message.Body().append(
            "The following error has been occured while processing the message:");
        m_message.Body().append(error.toUtf8());
        m_message.Body().append("The original message will be stored as an attachment");
        try {
            auto item = std::make_unique<TmsAttItem>();
            item->setFileName("original.eml");
            item->setTransferEncoding(te7Bit);
            item->setContentType("message/rfc822");
            item->setData(m_text.Data());
            m_message.Attachments().AddItem(std::move(item));
        } catch (const std::exception &) {
            // The item is dropped; the explanation stays.
        }
    }

    TLineStream m_text;
    TmsCustomMessage &m_message;
    TmsHeaders m_messageHeaders;
    TmsHeaders m_partHeaders;
    // The current delimiter with its leading "--"; empty until a multipart is read.
    QByteArray m_boundary;
    // The delimiter to return to after a nested alternative.
    QByteArray m_outerBoundary;
    QByteArray m_lastLine;
    bool m_inAlternative = false;
    bool m_topAlternative = false;
    // Set when the headers in m_partHeaders belong to a part not yet read.
    bool m_partPending = false;
    // Set when the first part already closed the message.
    bool m_done = false;
};

} // namespace

// A fresh Decoder per call; errors of type Exception end up in the body rather than being thrown.
void DecodeMessage(const QByteArray &text, TmsCustomMessage &message) {
    Decoder(text, message).Decode();
}

// A closed device is opened for reading; a random-access one is read from its start, a sequential
// one from where it stands.
void DecodeMessage(QIODevice &in, TmsCustomMessage &message) {
    if (!in.isOpen() && !in.open(QIODevice::ReadOnly))
        throw EFileError(QStringLiteral("Cannot read the message: %1").arg(in.errorString()));
    if (!in.isSequential())
        in.seek(0);
    const QByteArray text = in.readAll();
    DecodeMessage(text, message);
}
