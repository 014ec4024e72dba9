#include "app/PreviewDisplay.h"

#include "app/EditorLines.h"

#include <QEvent>
#include <QTextEdit>

PreviewDisplay::PreviewDisplay(QTextEdit *box, int intervalMs)
    : QObject(box), m_box(box), m_intervalMs(intervalMs) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
    box->installEventFilter(this);
}

void PreviewDisplay::setLines(const QStringList &lines) {
    m_lines = lines;
    m_pending = true;
    if (!m_box->isVisible())
        return; // shown when the box is
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : m_intervalMs;
    if (since >= m_intervalMs)
        flush();
    else if (!m_timer.isActive())
        m_timer.start(int(m_intervalMs - since));
}

void PreviewDisplay::flush() {
    m_timer.stop();
    if (!m_pending)
        return;
    m_pending = false;
    SetEditorLines(m_box, m_lines);
    m_sinceShown.start();
}

bool PreviewDisplay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_box && event->type() == QEvent::Show)
        flush();
    return QObject::eventFilter(watched, event);
}
