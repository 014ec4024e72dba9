#pragma once

#include <QByteArray>
#include <QByteArrayList>

class QIODevice;

// Quoted-printable (RFC 2045 section 6.7), a paragraph at a time.
//
// Encoding cuts each paragraph (one input line) into encoded lines of at most
// 65 input characters, breaking before the last blank of the window when
// there is one; every line but the last of a paragraph ends in a soft break
// "=". A line also ends early rather than grow past 76 characters with its
// escapes (rule 5). Bytes below 32, "=" and bytes from 128 up are written as
// "=" and two upper-case hex digits; so is a blank or tab that would end an
// encoded line (rule 3), since transports strip trailing white space.
//
// A paragraph of 24,576 bytes or more, read or decoded, throws Exception
// "Paragraph is too large".
class TQuotedPrintable {
public:
    // How line breaks of the input stream are read when encoding.
    enum class LineBreaks {
        // Text: CR LF, a lone CR and a lone LF each end a line and become a
        // hard line break (the canonical CR LF when decoded). For bodies and
        // text whose line ends do not matter byte for byte.
        Text,
        // Exact: only CR LF becomes a hard line break. A lone CR or LF is
        // written as =0D or =0A followed by a soft break, and data that does
        // not end in CR LF ends with a soft break, so that decoding gives
        // back every byte. For attachments.
        Exact,
    };

    static constexpr int ParagraphSize = 24576;
    static constexpr int MaxInputPerLine = 65;
    static constexpr int MaxEncodedLineLength = 76;

    // Neither the stream nor the list is owned; both must outlive the coder.
    TQuotedPrintable(QIODevice *stream, QByteArrayList *lines, LineBreaks mode = LineBreaks::Text);

    // Reads the whole stream from its start and appends the encoded lines
    // (without line ends) to the list. An empty stream appends no line.
    void Encode();
    // Decodes every line of the list and writes the bytes to the stream at
    // its current position. A line ending in "=" continues on the next line;
    // any other line ends with CR LF; when the lines run out after a soft
    // break, no CR LF is added.
    void Decode();

    // The same on memory.
    static QByteArrayList EncodeBytes(const QByteArray &data, LineBreaks mode = LineBreaks::Text);
    // Encoded lines, each followed by CR LF, appended to `out` (the fast path
    // for large attachments).
    static void EncodeBytesTo(const QByteArray &data, QByteArray &out,
                              LineBreaks mode = LineBreaks::Text);
    static QByteArray DecodeLines(const QByteArrayList &lines);

    // Decodes one encoded line: "=XX" with two hex digits (either case) gives
    // that byte, any other "=" stays as it is; trailing blanks and tabs are
    // dropped (rule 3). When the line ends in a soft break "=", it is removed
    // and *softBreak (if given) is set.
    static QByteArray DecodeLine(const QByteArray &line, bool *softBreak = nullptr);

private:
    QIODevice *m_stream;
    QByteArrayList *m_lines;
    LineBreaks m_mode;
};
