#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

// Text, address and file helpers of the mail layer, below the message
// model (the header-field helpers are in message/HeaderFields). Texts are
// UTF-8 byte strings.

// Removes blanks at both ends, then every double quote at the start and then
// every double quote at the end. Blanks inside the quotes stay.
QByteArray StripQuotes(const QByteArray &text);

// Splits text into lines at CR LF, a lone CR or a lone LF; a final line end
// gives no extra empty line, and empty text gives no line.
QByteArrayList SplitTextLines(const QByteArray &text);

// Splits an address text into display name and address:
//   Name <addr>        -> "Name", "addr" (quotes around the name removed)
//   addr (Name)        -> "Name", "addr"
//   addr               -> "", "addr" (unchanged)
// A "<" inside a quoted name does not count. Throws Exception "Unable to parse
// email address" when a "<" has no ">" after it; the outputs then keep their
// old values.
// (The same into a message address is beside TmsMailAddress.)
void ParseAddress(const QByteArray &text, QByteArray &name, QByteArray &address);

// The media type registered for the file name's extension (QMimeDatabase, by
// extension only; the file is not opened), else "application/octet-stream".
// A name without extension gives "application/octet-stream". Never empty.
QByteArray ContentTypeOfFile(const QString &fileName);
QByteArray ContentTypeOfFile(const QByteArray &utf8FileName);

// Writes every line followed by CR LF to the file, which is created or
// overwritten. Throws EFCreateError ("Cannot create file %s") when it cannot
// be created and EFileError when it cannot be written.
void SaveLinesToFile(const QByteArrayList &lines, const QString &fileName);
void SaveLinesToFile(const QStringList &lines, const QString &fileName); // written as UTF-8

// A file name from a message within `maxBytes` bytes (a file system's
// NAME_MAX): a longer one loses the end of its stem, not its extension (up
// to 32 bytes after the last dot), and no UTF-8 character is cut.
QByteArray FitFileName(const QByteArray &name, qsizetype maxBytes = 255);
