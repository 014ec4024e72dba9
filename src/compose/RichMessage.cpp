#include "RichMessage.h"

#include "HtmlText.h"
#include "Markdown.h"

#include "base/Exceptions.h"
#include "mail/MailUtils.h"
#include "mail/coding/Base64.h"
#include "mail/coding/QuotedPrintable.h"
#include "mail/message/HeaderFields.h"
#include "mail/message/Message.h"
#include "mail/message/MessageEncoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QUrl>

namespace {

// The body with every tag set aside: each tag is replaced by
// marker + index + "x", a run of digits and letters that neither Markdown
// nor HTML gives any meaning, and values[index] is what goes there. The
// marker starts with a digit so that a "<" written just before a tag does
// not start an HTML tag with it.
struct Slotted {
    QString text;
    QString marker;
    QStringList values;
};

Slotted MarkSlots(const QString &source, const QList<MergeField> &fields) {
    Slotted s;
    const QString resolved = Resolve_Defaults(source, fields);
    s.marker = QStringLiteral("0mrgslot");
    while (resolved.contains(s.marker, Qt::CaseInsensitive))
        s.marker += u'q';
    // The first field of a tag is the one the merge puts in.
    QHash<QString, QString> valueOf;
    for (const MergeField &field : fields) {
        const QString tag = Merge_Tag(field.displayName);
        if (!valueOf.contains(tag))
            valueOf.insert(tag, Merge_Value(field.value));
    }
    s.text.reserve(resolved.size());
    qsizetype from = 0;
    for (qsizetype open = resolved.indexOf(QLatin1String("<<")); open >= 0;
         open = resolved.indexOf(QLatin1String("<<"), open)) {
        const qsizetype close = resolved.indexOf(QLatin1String(">>"), open + 2);
        if (close < 0)
            break;
        const QStringView inner = QStringView(resolved).sliced(open + 2, close - open - 2);
        if (inner.contains(u'<') || inner.contains(u'\n')) {
            ++open; // "<<<A>>": the tag starts at the next "<"
            continue;
        }
        const QString written = resolved.mid(open, close + 2 - open);
        const auto it = valueOf.constFind(AsciiUpperCase(written));
        s.text += QStringView(resolved).sliced(from, open - from);
        s.text += s.marker + QString::number(s.values.size()) + u'x';
        // A tag of no field stays as written, shown as text.
        s.values.append(it != valueOf.cend() ? *it : written);
        from = open = close + 2;
    }
    s.text += QStringView(resolved).sliced(from);
    return s;
}

// The List-Unsubscribe setting merged: a value that begins a URI (at the
// start, after "<" or ",") goes as it is; one further inside a URI goes as
// a URL component.
QString MergeUnsubscribe(const QString &setting, const QList<MergeField> &fields) {
    const Slotted s = MarkSlots(setting, fields);
    QString out;
    qsizetype from = 0;
    for (qsizetype at = s.text.indexOf(s.marker); at >= 0; at = s.text.indexOf(s.marker, from)) {
        out += QStringView(s.text).sliced(from, at - from);
        qsizetype end = at + s.marker.size();
        while (end < s.text.size() && s.text[end].isDigit())
            ++end;
        // MarkSlots put markers only where the text did not hold one.
        const QString &value = s.values.at(
            QStringView(s.text).sliced(at + s.marker.size(), end - at - s.marker.size()).toInt());
        qsizetype uriStart = out.size();
        while (uriStart > 0 && out[uriStart - 1] != u'<' && out[uriStart - 1] != u',')
            --uriStart;
        const QStringView before = QStringView(out).sliced(uriStart);
        out += before.trimmed().isEmpty() ? value : HtmlText::UrlComponent(value, before);
        from = end + 1;
    }
    out += QStringView(s.text).sliced(from);
    return out;
}

QString HtmlDocument(const QString &fragment) {
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n"
                          "<body>\n") +
           fragment + QStringLiteral("</body>\n</html>\n");
}

bool IsRemoteOrInline(const QString &src) {
    const QString lower = src.toLower();
    return lower.startsWith(QLatin1String("http:")) || lower.startsWith(QLatin1String("https:")) ||
           lower.startsWith(QLatin1String("cid:")) || lower.startsWith(QLatin1String("data:")) ||
           lower.startsWith(QLatin1String("//"));
}

QString Resolved(const QString &path, const QString &baseDir) {
    if (baseDir.isEmpty() || !QFileInfo(path).isRelative())
        return path;
    return QDir(baseDir).filePath(path);
}

// A file name as a MIME parameter value: printable ASCII without quotes or
// backslashes; anything else becomes "_".
QByteArray ParameterName(const QString &path) {
    QByteArray name = QFileInfo(path).fileName().toUtf8();
    for (char &c : name)
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\')
            c = '_';
    return name;
}

// Quoted-printable (RFC 2045 6.7) breaks down on a paragraph of 24 KB and
// more, as minified HTML can be: such text goes in Base64.
bool FitsQuotedPrintable(const QByteArray &text) {
    qsizetype run = 0;
    for (const char c : text) {
        run = c == '\n' ? 0 : run + 1;
        if (run >= TQuotedPrintable::ParagraphSize - 1024)
            return false;
    }
    return true;
}

// The multipart/related body (RFC 2387): the HTML first, then each image
// with its Content-ID.
QByteArray RelatedBody(const QByteArray &html, const QList<EmbeddedImage> &images,
                       const QByteArray &boundary) {
    QByteArray out;
    out += "--" + boundary + "\r\nContent-Type: text/html; charset=\"utf-8\"\r\n";
    if (FitsQuotedPrintable(html)) {
        out += "Content-Transfer-Encoding: quoted-printable\r\n\r\n";
        TQuotedPrintable::EncodeBytesTo(html, out, TQuotedPrintable::LineBreaks::Text);
    } else {
        out += "Content-Transfer-Encoding: base64\r\n\r\n";
        EncodeBase64Lines(html.constData(), html.size(), out, 57);
    }
    for (const EmbeddedImage &image : images) {
        const QByteArray name = ParameterName(image.path);
        out += "--" + boundary + "\r\nContent-Type: " + image.contentType + "; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <" + image.contentId +
               ">\r\nContent-Disposition: inline; filename=\"" + name + "\"\r\n\r\n";
        EncodeBase64Lines(image.data.constData(), image.data.size(), out, 57);
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

bool IsListUnsubscribeHeader(const QByteArray &line) {
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon).trimmed().toLower();
    return colon > 0 && (name == "list-unsubscribe" || name == "list-unsubscribe-post");
}

} // namespace

QString Merge_Html(const QString &source, BodyFormat format, const QList<MergeField> &fields) {
    const Slotted s = MarkSlots(source, fields);
    const QString html =
        format == BodyFormat::Markdown ? HtmlDocument(Markdown::ToHtml(s.text)) : s.text;
    return HtmlText::FillSlots(html, s.marker, s.values);
}

QStringList Attachment_Paths(const QList<MergeField> &fields, const QString &box) {
    QStringList parts;
    qsizetype start = 0;
    bool inTag = false;
    for (qsizetype i = 0; i <= box.size(); ++i) {
        if (i < box.size()) {
            if (box[i] == u'<' && i + 1 < box.size() && box[i + 1] == u'<')
                inTag = true;
            else if (box[i] == u'>' && i + 1 < box.size() && box[i + 1] == u'>')
                inTag = false;
            if (box[i] != u';' || inTag)
                continue;
        }
        const QString part = box.mid(start, i - start).trimmed();
        start = i + 1;
        if (part.isEmpty())
            continue;
        const QString merged = Merge_Text(fields, part).trimmed();
        if (!merged.isEmpty())
            parts.append(merged);
    }
    return parts;
}

QByteArrayList Unsubscribe_Headers(const QString &merged) {
    QString value;
    for (const QChar c : merged)
        value += c.unicode() < 0x20 || c.unicode() == 0x7F ? QChar(u' ') : c;
    value = value.simplified();
    if (value.isEmpty())
        return {};
    if (!value.contains(u'<')) {
        // Bare URIs: each goes inside angle brackets, as the header requires.
        QStringList uris = value.split(u',', Qt::SkipEmptyParts);
        for (QString &uri : uris)
            uri = u'<' + uri.trimmed() + u'>';
        value = uris.join(QStringLiteral(", "));
    }
    // A URI holds no blanks or non-ASCII characters (RFC 3986 2.1): those
    // inside angle brackets are percent-encoded.
    QByteArray bytes;
    bool inUri = false;
    for (const char c : value.toUtf8()) {
        if (c == '<')
            inUri = true;
        else if (c == '>')
            inUri = false;
        if (inUri && (c == ' ' || static_cast<unsigned char>(c) >= 0x80))
            bytes += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).toUpper();
        else
            bytes += c;
    }
    QByteArrayList lines = {"List-Unsubscribe: " + bytes};
    if (bytes.toLower().contains("<https://"))
        lines.append("List-Unsubscribe-Post: List-Unsubscribe=One-Click");
    return lines;
}

EmbeddedHtml Embed_Images(const QString &html, const QString &baseDir) {
    EmbeddedHtml result;
    struct Edit {
        qsizetype start;
        qsizetype length;
        QString text;
    };
    QList<Edit> edits;
    QHash<QString, QByteArray> cidOfFile;
    const QByteArray unique = QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    for (const QList<HtmlText::Attribute> &attrs :
         HtmlText::StartTags(html, QStringLiteral("img"))) {
        for (const HtmlText::Attribute &a : attrs) {
            if (a.name != QLatin1String("src") || a.valueStart < 0)
                continue;
            const QString src = a.value.trimmed();
            if (src.isEmpty() || IsRemoteOrInline(src))
                break;
            QStringList candidates;
            if (src.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
                candidates << QUrl(src).toLocalFile();
            } else {
                candidates << Resolved(src, baseDir);
                // Markdown writes a path's blanks and non-ASCII letters as %XX.
                const QString decoded = QUrl::fromPercentEncoding(src.toUtf8());
                if (decoded != src)
                    candidates << Resolved(decoded, baseDir);
            }
            QString found;
            for (const QString &c : std::as_const(candidates))
                if (!c.isEmpty() && QFileInfo(c).isFile()) {
                    found = QFileInfo(c).canonicalFilePath();
                    break;
                }
            QByteArray cid = cidOfFile.value(found);
            if (!found.isEmpty() && cid.isEmpty()) {
                const QByteArray type = ContentTypeOfFile(found);
                QFile file(found);
                if (type.startsWith("image/") && file.open(QIODevice::ReadOnly)) {
                    EmbeddedImage image;
                    image.path = found;
                    image.contentType = type;
                    image.data = file.readAll();
                    cid = "image" + QByteArray::number(result.images.size() + 1) + '.' + unique +
                          "@posmeran.invalid";
                    image.contentId = cid;
                    result.images.append(image);
                    cidOfFile.insert(found, cid);
                }
            }
            if (cid.isEmpty())
                result.missing.append(src);
            else
                edits.append({a.valueStart, a.valueLength, "cid:" + QString::fromLatin1(cid)});
            break;
        }
    }
    result.html = html;
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        result.html.replace(it->start, it->length, it->text);
    return result;
}

RichMerge Merge_Rich(const RichTemplate &tmpl, const QList<MergeField> &fields) {
    RichMerge m;
    m.format = tmpl.format;
    MergeTexts texts;
    texts.subject = tmpl.subject;
    if (tmpl.format == BodyFormat::Plain)
        texts.body = tmpl.body;
    Merge_Fields(fields, texts);
    m.subject = texts.subject;
    m.to = texts.to;
    m.cc = texts.cc;
    m.bcc = texts.bcc;
    if (tmpl.format == BodyFormat::Plain) {
        m.text = texts.body;
    } else {
        m.html = Merge_Html(tmpl.body.join(u'\n'), tmpl.format, fields);
        // The twin is what a reader of the rendered message sees, never the
        // source: no Markdown marks, no image paths.
        m.text = HtmlText::ToPlain(m.html).split(u'\n');
    }
    m.attachments = Attachment_Paths(fields, tmpl.attachments);
    m.unsubscribe = MergeUnsubscribe(tmpl.unsubscribe, fields);
    return m;
}

BuildReport Fill_Message(TmsMessage &message, const RichMerge &merged, const QString &baseDir) {
    BuildReport report;
    message.setSubject(merged.subject.toUtf8());
    QByteArrayList body;
    body.reserve(merged.text.size());
    for (const QString &line : merged.text)
        body.append(line.toUtf8());
    const bool rich = merged.format != BodyFormat::Plain;
    // The plain twin is a part of its own even when empty, so that
    // text/plain always comes first.
    if (rich && body.isEmpty())
        body.append(QByteArray());
    message.setBody(body);
    message.Attachments().Clear();

    if (rich) {
        // Names beginning "_alt." make the encoder put the part beside the
        // body in multipart/alternative (RFC 2046 5.1.4: the plain text
        // first, the richer form last).
        const EmbeddedHtml embedded = Embed_Images(merged.html, baseDir);
        report.missingImages = embedded.missing;
        const QByteArray html = embedded.html.toUtf8();
        auto item = std::make_unique<TmsAttItem>();
        if (embedded.images.isEmpty()) {
            item->setFileName("_alt.html");
            item->setContentType("text/html; charset=\"utf-8\"");
            item->setTransferEncoding(FitsQuotedPrintable(html) ? teQuotedPrintable : teBase64);
            item->setData(html);
        } else {
            const QByteArray boundary = "related-" + NewBoundary() + '-' + NewBoundary();
            item->setFileName("_alt.related");
            // RFC 2387 3.1: the type of the root part.
            item->setContentType("multipart/related; type=\"text/html\"; boundary=\"" + boundary +
                                 '"');
            item->setTransferEncoding(te7Bit);
            item->setData(RelatedBody(html, embedded.images, boundary));
        }
        message.Attachments().AddItem(std::move(item));
    }
    for (const QString &path : merged.attachments) {
        const QString file = Resolved(path, baseDir);
        try {
            if (!QFileInfo(file).isFile())
                throw EFOpenError::forFile(file);
            message.Attachments().AddFile(file);
        } catch (const Exception &) {
            report.missingAttachments.append(path);
        }
    }

    QByteArrayList headers;
    for (qsizetype i = 0; i < message.Headers().size(); ++i) {
        if (IsListUnsubscribeHeader(message.Headers()[i])) {
            // Its continuation lines go with it.
            while (i + 1 < message.Headers().size() && (message.Headers()[i + 1].startsWith(' ') ||
                                                        message.Headers()[i + 1].startsWith('\t')))
                ++i;
            continue;
        }
        headers.append(message.Headers()[i]);
    }
    headers += Unsubscribe_Headers(merged.unsubscribe);
    message.setHeaders(headers);
    return report;
}
