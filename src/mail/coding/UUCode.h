#pragma once

#include <QByteArray>

// Uuencode: the alphabet is the grave accent for 0 and the characters 33
// ("!") to 95 ("_") for 1 to 63.

// Encodes 0 to 45 bytes (at most 63 are possible) as one line: the alphabet
// character of the count, then the groups of three bytes as four characters
// each, the last group not filled up (4n/3 characters, one more when n is not
// a multiple of 3). 45 bytes give "M" and 60 characters; no bytes give "`".
// Throws Exception for more than 63 bytes.
QByteArray EncodeUULine(const QByteArray &bytes);

// Decodes one line: the first character gives the byte count; the rest is
// read in groups of four (a short last group or a missing character counts as
// 0), and the output is cut or filled with zeros to the count. Trailing CR and
// LF are ignored; an empty line gives no bytes. Throws EMessageParserError
// "Invalid Character" for characters other than the grave accent, the blank
// and the codes 33 to 95.
QByteArray DecodeUULine(const QByteArray &line);

// The value of one character: grave accent and blank 0, codes 33-95 their
// code minus 32. Throws EMessageParserError "Invalid Character" otherwise.
quint8 UUValue(char c);

// True for a line that opens a uuencoded file: "begin" in any case, at least
// 9 characters, and after "begin" and blanks three decimal digits (the mode).
bool IsUUBeginLine(const QByteArray &line);

// The file name of a "begin" line: after "begin", the mode and the blanks
// that follow, a name in double quotes (empty when the closing quote is
// missing) or the text up to the first blank.
QByteArray UUBeginFileName(const QByteArray &line);
