#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The small text files of the program (message templates, projects): one
// value per line, every line ended by CR LF. Files written on Windows are in
// its code page (Windows-1252); files written here use Windows-1252 when
// every character fits and UTF-8 otherwise, so nothing typed is lost.
namespace TextFile {

// The lines of a text: CR LF, LF and CR each end a line; a line end at the
// very end adds no empty line. A text that is valid UTF-8 is read as UTF-8
// (a byte-order mark is dropped), any other as Windows-1252.
QStringList decodeLines(const QByteArray &bytes);
// The bytes of lines as written: each line followed by CR LF.
QByteArray encodeLines(const QStringList &lines);

// Whole files. Reading throws EFOpenError ("Cannot open file %s"), writing
// EFCreateError ("Cannot create file %s"); a write goes to a temporary file
// that replaces the old one only when complete.
QStringList readLines(const QString &path);
void writeLines(const QString &path, const QStringList &lines);

// Windows-1252 both ways. fromWindows1252 maps the five unassigned bytes to
// the C1 controls of the same value, as Windows does.
QString fromWindows1252(const QByteArray &bytes);
// False when some character has no Windows-1252 byte.
bool toWindows1252(const QString &text, QByteArray *bytes);

} // namespace TextFile
