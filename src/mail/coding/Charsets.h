#pragma once

#include <QByteArray>

// Character set conversions of the mail side. Text on this platform is UTF-8;
// messages carry US-ASCII, ISO-8859-1, UTF-8 or whatever a received message
// declares.

bool IsAscii(const QByteArray &bytes);
bool IsValidUtf8(const QByteArray &bytes);

// Converts bytes declared to be in `charset` to UTF-8. Unknown charsets, and
// US-ASCII text with 8-bit bytes, are taken as UTF-8 when the bytes are valid
// UTF-8, else as ISO-8859-1, so the result is always valid UTF-8.
QByteArray CharsetToUtf8(const QByteArray &bytes, const QByteArray &charset);

// Converts a UTF-8 text to `charset`. Returns false (and leaves `out` alone)
// when the charset is unknown or a character cannot be carried by it.
bool Utf8ToCharset(const QByteArray &utf8, const QByteArray &charset, QByteArray &out);

// The charset a UTF-8 text is actually written in when `preferred` is chosen:
// "US-ASCII" for ASCII text under US-ASCII, "ISO-8859-1" under ISO-8859-1 when
// every character fits, "UTF-8" otherwise (and always under UTF-8). Only the
// spellings "US-ASCII", "ISO-8859-1" and "UTF-8" are returned; `preferred` is
// matched without regard to case ("us-ascii", "iso-8859-1", "latin1" ...).
QByteArray BestCharset(const QByteArray &utf8, const QByteArray &preferred);
