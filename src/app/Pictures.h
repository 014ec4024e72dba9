#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The program's pictures, drawn at run time so the program ships no image
// files.
namespace Pictures {

// A tool bar picture: a symbol in grey for the normal state and in `colour`
// under the mouse (QIcon::Active).
QIcon toolIcon(const QString &symbol, const QColor &colour, int size = 40);

// The maker's round badge.
QPixmap makerLogo(int size = 32);

} // namespace Pictures
