#pragma once

#include "app/DisplayThrottle.h"

#include <QStringList>

class QTextEdit;

// Puts merged lines into a text box that is only looked at, never read by
// the program (the preview's body display), at most once an interval.
class PreviewDisplay : public DisplayThrottle {
public:
    explicit PreviewDisplay(QTextEdit *box, int intervalMs = 50);

    void setLines(const QStringList &lines);

private:
    QStringList m_lines;
};
