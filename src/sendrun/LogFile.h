#pragma once

#include <QString>

// Writes a memo's text to a log file: every line ended by CR LF, no header.
// The file is replaced as a whole (a failed write leaves the old file);
// a file that cannot be written throws EFCreateError ("Cannot create file
// %s").
void WriteLogFile(const QString &path, const QString &text);
