#pragma once

#include <QString>

// Application-wide state of the window side: the application's title (the
// caption of the default error box) and the hints (tool tips), which can be
// switched off for the whole program and which stay up for the hint hide
// pause.
namespace AppShell {

void setTitle(const QString &title);
QString title();

// Installs the tool-tip filter on the application object (once; later
// calls do nothing). Called by the setters below.
void installHintFilter();

// Turns every tool tip of the program on or off.
void setShowHints(bool on);
bool showHints();

// How long a tool tip stays up, in ms. Qt has no application-wide setting:
// the filter gives every widget that shows a tool tip this duration
// (QWidget::toolTipDuration) unless the widget chose its own. A value of 0
// or less leaves Qt's default duration alone.
void setHintHidePause(int ms);
int hintHidePause();

} // namespace AppShell
