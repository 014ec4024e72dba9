#pragma once

#include <QByteArray>
#include <QByteArrayList>

// Text/plain with format=flowed (RFC 3676), DelSp=No: a long paragraph goes
// out as several lines, each but the last ending in a blank (a soft break),
// and a reader that knows the format joins them back into the one
// paragraph. A reader that does not simply shows the shorter lines.
namespace Flowed {

// RFC 5322 2.1.1: lines SHOULD be no more than 78 characters.
constexpr int MaxLineLength = 78;

// The wire lines of one paragraph (one body line, no CR or LF in it):
// - trailing blanks are dropped (RFC 3676 4.2: a blank before a hard break
//   would make the reader join it to the next line), except on the
//   signature separator "-- " (4.3);
// - the paragraph is broken after a blank, at the last place that keeps the
//   line within `width`, so the blank ends the flowed line (4.2); a line
//   never breaks inside a word, so a word longer than the width stands on a
//   line of its own that is longer than the width;
// - every wire line that begins with a blank, "From " or ">" is
//   space-stuffed (4.4), the added blank counting in the width.
QByteArrayList EncodeParagraph(const QByteArray &paragraph, int width = MaxLineLength);

// Every paragraph, in order; an empty paragraph is one empty line.
QByteArrayList Encode(const QByteArrayList &paragraphs, int width = MaxLineLength);

// The reader's side (RFC 3676 4.1, 4.4): unstuffs each line and joins a
// flowed line (ending in a blank, other than "-- ") with the next one.
// Quote depths are not looked at: the encoder writes none.
QByteArrayList Decode(const QByteArrayList &lines);

} // namespace Flowed
