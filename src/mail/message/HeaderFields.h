#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Header-field helpers of the message model, its writer and its reader.
// Header lists are raw header lines without line ends (TmsHeaders converts
// to QByteArrayList); a line that begins with a blank or a tab continues the
// header before it. Header names match without regard to case. Texts are
// UTF-8 byte strings.

// The value of parameter `name` in a header value such as
// `multipart/mixed; boundary="b1"` (RFC 2045 section 5.1): the name matches
// without regard to case, only at the start of a parameter (the start of the
// value or after ";" or white space) and followed by "=". A quoted value runs
// to the closing quote (backslash escapes honoured); an unquoted one ends at
// ";" or white space. The RFC 2231 form name*=charset''%XX is read too and
// converted to UTF-8. Empty when the parameter is not there.
QByteArray GetParameter(const QByteArray &name, const QByteArray &value);

// The characters up to the first blank or ";", trimmed: the media type of a
// Content-Type value.
QByteArray FirstToken(const QByteArray &value);

// The value of the first header named `name` (a colon is added unless it ends
// with one): the text after the colon, trimmed, with its continuation lines
// joined by single blanks (unfolding, RFC 5322 section 2.2.3), and its encoded
// words decoded to UTF-8 (DecodeHeaderWords). Not cut. Empty when the header
// is not there.
QByteArray GetHeaderValue(const QByteArrayList &headers, const QByteArray &name);
// The same without decoding the encoded words.
QByteArray GetRawHeaderValue(const QByteArrayList &headers, const QByteArray &name);

// Collects the address texts of every header named `name` ("To" matches
// "To:" and "TO :", never "Topic:"), continuation lines included. Each value
// is split at commas that stand outside double quotes and angle brackets;
// every piece is trimmed and its encoded words decoded. Empty pieces between
// commas are kept; an empty piece after the last comma is not. `out` is
// emptied first.
void GetHeaderAddresses(const QByteArrayList &headers, const QByteArray &name, QByteArrayList &out);

// Deletes the first header named `name` (a colon is added unless it ends with
// one) and its continuation lines. Later headers of that name stay.
void DeleteHeader(QByteArrayList &headers, const QByteArray &name);

// --- Writing headers safely -------------------------------------------------

// A value that can stand in a header line: every run of CR and LF becomes one
// blank and NUL bytes are dropped, so a value can never start a new header or
// end the header block (header injection).
QByteArray HeaderSafeText(const QByteArray &value);

// Folds one header line ("Name: value") into physical lines of at most
// `width` characters where white space allows (RFC 5322 section 2.2.3): the
// break goes before a blank or tab, which starts the continuation line, so
// unfolding gives the line back. A word longer than the width stays whole.
// CR and LF in the line are made safe first (HeaderSafeText). The lines carry
// no line ends.
QByteArrayList FoldHeaderLine(const QByteArray &line, int width = 78);

// A display name as it may stand before "<address>": empty stays empty;
// non-ASCII text becomes encoded words (EncodeHeaderWords with `charset`);
// ASCII text with any RFC 5322 special ( ( ) < > [ ] : ; @ \ , . " ) becomes a
// quoted string with " and \ escaped; other text is unchanged.
QByteArray FormatDisplayName(const QByteArray &utf8Name, const QByteArray &charset);

// "Display Name <address>", or "<address>" without a name, both made header
// safe; the display name as FormatDisplayName gives it.
QByteArray FormatMailbox(const QByteArray &utf8Name, const QByteArray &address,
                         const QByteArray &charset);
