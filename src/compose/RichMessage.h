#pragma once

#include "merge/BodyFormat.h"
#include "merge/MergeEngine.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QString>
#include <QStringList>

class TmsMessage;

// One record's message from a template whose body may be plain text,
// Markdown or HTML, as the window's preview and the send run build it:
//
//   RichMerge merged = Merge_Rich(tmpl, fields);   // per record
//   BuildReport report = Fill_Message(message, merged, templateFolder);
//   // report lines go to the error list; then send `message`
//
// A plain body is merged and filled exactly as before: same lines, same
// attachment parts, so the same bytes go out.

// What the Message page and the configuration hold.
struct RichTemplate {
    QString subject;
    QStringList body; // the source lines
    BodyFormat format = BodyFormat::Plain;
    QString attachments; // the attachment box: paths separated by ";"
    QString unsubscribe; // the List-Unsubscribe setting; empty for none
};

// One record merged.
struct RichMerge {
    BodyFormat format = BodyFormat::Plain;
    QString subject;
    // The text/plain lines: the merged body for plain text, the plain
    // rendering of the merged HTML for Markdown and HTML.
    QStringList text;
    // The text/html part: Markdown rendered, or the HTML as written; values
    // merged into it are escaped for where they stand. Empty for plain text.
    QString html;
    QStringList attachments; // merged paths, in order
    QString unsubscribe;     // merged List-Unsubscribe value, values inside a URI encoded
    QString to, cc, bcc;
};

RichMerge Merge_Rich(const RichTemplate &tmpl, const QList<MergeField> &fields);

// The HTML of a body template merged with one record: every tag becomes its
// value escaped for the spot it lands in (text, attribute, URL attribute,
// where a value that is the whole URL stays itself unless it is unsafe,
// such as javascript:, and becomes "#", and a value in the URL's path,
// query or fragment is percent-encoded as one component); defaults apply; a
// tag of no field stays as written (escaped, so it shows). For Markdown the
// tags are set aside before rendering and the values put in after, so no
// value turns into Markdown or HTML markup.
QString Merge_Html(const QString &source, BodyFormat format, const QList<MergeField> &fields);

// The attachment box split at ";" (a ";" inside a tag does not split),
// each part merged by itself, blanks around it dropped; parts that come
// out empty are left out.
QStringList Attachment_Paths(const QList<MergeField> &fields, const QString &box);

// Header lines for a merged List-Unsubscribe value (RFC 2369 3.2): none
// for a blank value; the value with line breaks and other controls made
// blanks (no value can add a header), URIs given without angle brackets
// put inside them; and "List-Unsubscribe-Post: List-Unsubscribe=One-Click"
// when one URI is https (RFC 8058 3.1).
QByteArrayList Unsubscribe_Headers(const QString &merged);

// A local image the HTML refers to, attached once.
struct EmbeddedImage {
    QString path;
    QByteArray contentId; // without angle brackets
    QByteArray contentType;
    QByteArray data;
};

struct EmbeddedHtml {
    QString html; // src of each found image replaced by "cid:..."
    QList<EmbeddedImage> images;
    QStringList missing; // src values of local images that cannot be read
};

// Finds <img src> of local files (relative to baseDir, absolute, or file:
// URLs) and gives each distinct image a Content-ID. http(s), cid: and data:
// sources are left as they are; a missing or non-image file keeps its src
// and is listed.
EmbeddedHtml Embed_Images(const QString &html, const QString &baseDir);

struct BuildReport {
    QStringList missingAttachments; // paths as merged
    QStringList missingImages;      // src values as written
};

// Fills subject, body, attachments and the List-Unsubscribe headers of
// `message` (sender, addresses, charset and encoding stay the caller's).
// Plain text: the merged lines as the body and each existing attachment.
// Markdown and HTML: multipart/alternative of text/plain then text/html
// (the HTML in multipart/related with its images when it has any), inside
// multipart/mixed when there are attachments. Relative paths are taken
// from baseDir when it is given.
BuildReport Fill_Message(TmsMessage &message, const RichMerge &merged, const QString &baseDir = {});
