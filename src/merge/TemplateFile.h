#pragma once

#include "merge/BodyFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// The message template file (".pmg"): one item per line, every line (the
// last one too) ended by CR LF:
//   "Subject:"
//   the subject
//   "Message:", or "Message (Markdown):" / "Message (HTML):" for a body
//   in that format (the original reader skips this line, so it opens such
//   a file too, showing the source)
//   the body lines, one per paragraph, none for an empty body
// The attachment path is not part of it (the project file keeps it).
// A file whose paragraphs were wrapped into several lines when it was
// saved opens as those lines: nothing is joined.
//
// Encoding: a file that is valid UTF-8 reads as UTF-8, any other as
// Windows-1252, so files written on Windows open with their letters.
// Writing uses Windows-1252 when every character fits and the bytes would
// read back the same; UTF-8 otherwise, so nothing typed is lost.
namespace TemplateFile {

inline const QString SubjectMarker = QStringLiteral("Subject:");
inline const QString MessageMarker = QStringLiteral("Message:");

struct Contents {
    QString subject;
    QStringList body;
    BodyFormat format = BodyFormat::Plain;
};

// The lines of the file for a subject and the body lines.
QStringList Lines(const QString &subject, const QStringList &body,
                  BodyFormat format = BodyFormat::Plain);

// The file's bytes for its lines (each followed by CR LF).
QByteArray Encode(const QStringList &lines);

// The file's own lines: broken at CR LF, LF or a lone CR; a break at the
// very end does not start another line.
QStringList DecodeLines(const QByteArray &bytes);

// Line 2 whole is the subject (empty for a shorter file); the lines from
// the fourth on are the body. Line 1 is not examined; line 3 only for the
// format, any text but the two format markers meaning plain.
Contents Parse(const QStringList &lines);

// Reads a file of this encoding and line breaks (a template, a project);
// throws EFOpenError ("Cannot open file %s") when it cannot be read.
QStringList ReadLines(const QString &fileName);
// Reads a template file; throws as ReadLines.
Contents Read(const QString &fileName);

// Writes the lines to a file, replacing its content only once the whole
// text is written; throws EFCreateError ("Cannot create file %s") when
// the file cannot be written (the old file then stays as it was).
void Write(const QString &fileName, const QStringList &lines);

// Windows-1252. The five bytes the code page leaves undefined stand for
// the C1 controls of the same number, as Windows reads them, so every
// byte reads and writes back unchanged.
QString FromWindows1252(const QByteArray &bytes);
bool FitsWindows1252(QStringView text);
QByteArray ToWindows1252(QStringView text); // characters that do not fit become '?'

} // namespace TemplateFile
