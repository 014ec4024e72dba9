#pragma once

#include <QByteArray>

// Base64 as RFC 2045 section 6.8 defines it, with "=" as the pad character.
//
// Every routine here lets pending window messages run through the throttled
// hook (ProcessMessagesThrottle), never once per byte.

// Encodes any number of bytes into one line of Base64 characters (no line
// breaks inserted). Three bytes give four characters; a last group of two
// bytes gives three characters and one "=", a last group of one byte two
// characters and "==". Empty input gives an empty text.
// The message writer hands it chunks of 57 bytes, one 76-character line each.
QByteArray EncodeBase64Line(const QByteArray &bytes);

// Decodes one line of Base64 characters. Blanks, tabs, CR and LF at both ends
// of the line are ignored. Each group of four characters gives three bytes,
// less one per "=" pad; a line may hold several padded groups. A last group
// of two or three characters (a line whose length is not a multiple of four)
// gives one or two bytes; a lone last character gives none.
// Throws EMessageParserError "Invalid Character" for any other character,
// and for a "=" in the first two places of a group.
QByteArray DecodeBase64Line(const QByteArray &line);

// The value of one Base64 character: "A"-"Z" 0-25, "a"-"z" 26-51, "0"-"9"
// 52-61, "+" 62, "/" 63, and 255 for "=". Throws EMessageParserError
// "Invalid Character" for anything else.
quint8 Base64Value(char c);

// Encodes a whole buffer as lines of `bytesPerLine` input bytes (57 gives the
// usual 76-character lines), each followed by CR LF, appended to `out`.
// Empty data appends nothing. Table-driven, with the output reserved once.
void EncodeBase64Lines(const char *data, qsizetype size, QByteArray &out, int bytesPerLine = 57);
QByteArray EncodeBase64Lines(const QByteArray &data, int bytesPerLine = 57);

// Decodes a Base64 body given line by line, where a four-character group may
// be split across two lines (RFC 2045 allows breaking the text anywhere).
// Blanks, tabs, CR and LF are ignored everywhere; any other character outside
// the alphabet throws EMessageParserError "Invalid Character".
class TBase64Decoder {
public:
    // Decodes the characters of one more line; returns the bytes completed.
    QByteArray AddLine(const QByteArray &line);
    // Appends the bytes of one more line to `out`.
    void AddLine(const QByteArray &line, QByteArray &out);
    // The bytes of an incomplete last group (two or three characters left
    // over without padding); resets the decoder.
    QByteArray Finish();

private:
    quint32 m_bits = 0;
    int m_count = 0; // characters held in m_bits (0-3)
    int m_pads = 0;  // "=" seen in the current group
};
