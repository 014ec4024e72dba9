#pragma once

#include <QByteArray>

// RFC 2047 encoded words in header values.

// Decodes the text of a "Q" encoded word: "=XX" gives the byte, "_" gives a
// blank (RFC 2047 section 4.2). Returns the raw bytes (in the word's charset).
QByteArray DecodeQWord(const QByteArray &text);

// Returns the text unchanged unless it begins with the escape byte (27), the
// start of ISO-2022-JP text; that text becomes the single encoded word
// "=?ISO-2022-JP?B?...?=".
QByteArray EncodeHeaderWord(const QByteArray &text);

// Decodes the encoded words "=?charset?B|Q?text?=" of a header value and
// returns UTF-8: each word's bytes are converted from its charset (see
// Charsets.h). White space between two adjacent encoded words vanishes
// (section 6.2); white space next to plain text stays; "_" is a blank only
// inside a Q word. Adjacent words of one charset are joined before conversion,
// so a character split across two words survives. Anything that is not a
// complete, decodable encoded word is kept as it stands. Plain text that is not
// valid UTF-8 is read as ISO-8859-1. Never throws.
QByteArray DecodeHeaderWords(const QByteArray &value);

// Makes a header text safe to write: a UTF-8 text of printable US-ASCII (and
// without "=?") is returned unchanged; any other is written in the charset
// `preferred` ("US-ASCII", "ISO-8859-1" or "UTF-8", see BestCharset) as RFC
// 2047 encoded words of at most 66 characters each (so that "Subject: " and
// one word fit in 76), separated by blanks, so the line can be folded between
// them. Q is used for mostly-ASCII text, B otherwise; the Q form only uses
// characters allowed in a phrase (section 5(3)), so the result may stand as a
// display name. CR and LF in the text are replaced by blanks first.
// `usedCharset`, when given, receives the charset written (empty when the
// text stayed unchanged).
QByteArray EncodeHeaderWords(const QByteArray &utf8Text, const QByteArray &preferred,
                             QByteArray *usedCharset = nullptr);
