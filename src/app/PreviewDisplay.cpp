/*
 * Stores the newest lines and calls request(). The callback handed to DisplayThrottle writes
 * whatever m_lines holds when it runs.
 */
#include "app/PreviewDisplay.h"

#include "app/EditorLines.h"

#include <QTextEdit>

PreviewDisplay::PreviewDisplay(QTextEdit *box, int intervalMs)
    : DisplayThrottle(box, intervalMs, [this, box] { SetEditorLines(box, m_lines); }) {}

void PreviewDisplay::setLines(const QStringList &lines) {
    m_lines = lines;
    request();
}
