#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <Qt>

class QTextDocument;

// A small reader for the RTF that word processors save: paragraphs, bold,
// italic and underline, alignment, line breaks and tabs, '\'hh' escapes in
// the document's code page (\ansicpg, or a font's \fcharset; Windows-1252
// by default), '\uN' escapes with their '\ucN' fallback counts, and the
// common special characters. Font, colour, style and list tables, document
// information, pictures, headers and footers, and every '{\*...}' group are
// skipped. Malformed input never fails: unbalanced braces are tolerated and
// a text that is not RTF at all is read as plain text.

struct RtfRun {
    QString text;
    bool bold = false;
    bool italic = false;
    bool underline = false;

    bool sameFormat(const RtfRun &o) const {
        return bold == o.bold && italic == o.italic && underline == o.underline;
    }
};

struct RtfParagraph {
    QList<RtfRun> runs;
    Qt::Alignment alignment = Qt::AlignLeft;
    QString text() const;
};

struct RtfDocument {
    QList<RtfParagraph> paragraphs;
    // The paragraphs joined by '\n'; a line break inside a paragraph is
    // U+2028.
    QString plainText() const;
};

namespace RtfReader {

RtfDocument parse(const QByteArray &rtf);

// Replaces the content of `doc` with the parsed document.
void fill(const RtfDocument &rtf, QTextDocument &doc);

} // namespace RtfReader
