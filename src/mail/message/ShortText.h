#pragma once

#include "base/Exceptions.h"

#include <QByteArray>

// Names, addresses, subjects, file names and media types are "short texts":
// at most 255 bytes. Text on this platform is UTF-8, so the cut never splits
// a multi-byte sequence (it backs off to the start of the cut character).
inline constexpr qsizetype kShortTextMax = 255;
QByteArray ShortText(const QByteArray &text);

// An index outside 0..Count-1 given to one of the mail lists.
POSMERAN_DECLARE_EXCEPTION(EListError);
// Throws EListError "List index out of bounds (%d)" unless 0 <= index < count.
void CheckListIndex(qsizetype index, qsizetype count);
