#pragma once

#include <QString>

// Integer conversion with the program's conversion rule: an optional sign
// and decimal digits (or "$"/"0x" followed by hex digits), surrounding
// blanks allowed, fitting in 32 bits. Anything else, the empty text
// included, throws EConvertError "'<text>' is not a valid integer value".
int StrToInt(const QString &text);

// As StrToInt, but returns `fallback` instead of throwing.
int StrToIntDef(const QString &text, int fallback);

// Parses like StrToInt; returns false when the text is not an integer.
bool TryStrToInt(const QString &text, int &value);
