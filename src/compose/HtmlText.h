#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// HTML as the mail merge meets it: escaping merged values by where they
// land, a plain rendering for the text/plain twin, and the local images an
// HTML body refers to.
namespace HtmlText {

// & < > " ' as character references: safe in text and in quoted attribute
// values.
QString Escape(QStringView text);

// Entity and character references decoded (the common named ones, decimal
// and hexadecimal); unknown names stay as written.
QString DecodeEntities(QStringView text);

// True when a URL taken from a merged value may stand at the start of an
// href or src: no scheme (relative), or http, https, mailto, tel or cid.
// Browsers drop tabs, line breaks and leading blanks before reading the
// scheme, so "java\tscript:" counts as javascript: here too.
bool IsSafeUrl(QStringView url);

// A merged value put inside a URL after `urlBefore` (the URL up to it): its
// UTF-8 bytes percent-encoded but for the unreserved characters of RFC 3986
// (letters, digits, "-._~"), so that "&", "#", "?", "/", "+" or a blank
// stay part of the value and decode back to it; after "mailto:" alone an
// address keeps its "@".
QString UrlComponent(QStringView value, QStringView urlBefore);

// Replaces every slot marker ("<marker><index>x"; the marker begins with a
// digit and occurs nowhere else in `html`) in `html` by values[index],
// escaped for the place it stands: text, a quoted attribute value, an
// unquoted value or inside a tag. In a URL attribute (href, src,
// action...) a value that is the whole URL, or starts it, goes as it is
// unless it is not IsSafeUrl, when it becomes "#"; a value further on
// (path, query, fragment) goes as a UrlComponent.
QString FillSlots(const QString &html, const QString &marker, const QStringList &values);

// The text a reader sees: paragraphs separated by an empty line, <br> as a
// line break, list items as "* " or "1. ", a link's text followed by its
// URL in angle brackets (only a URL with a scheme a reader can follow: no
// file path, anchor or cid:), an image by its alt text; script, style and head
// contents left out. Lines end in "\n"; no blank lines at either end.
QString ToPlain(const QString &html);

// One attribute of a start tag, with where its value stands in the source
// (valueStart < 0 when it has none).
struct Attribute {
    QString name;  // lower-cased
    QString value; // references decoded
    qsizetype valueStart = -1;
    qsizetype valueLength = 0;
};

// The start tags named `name` (lower case) in `html`, each as its attributes.
QList<QList<Attribute>> StartTags(const QString &html, const QString &name);

} // namespace HtmlText
