/*
 * Holds back a box's refresh callback so that it runs at most once per interval while the box is
 * visible. request marks a refresh as pending and either flushes at once or arms the single-shot
 * timer for the rest of the interval. A hidden box waits for its Show event, which the event
 * filter turns into a flush. flush clears the mark, calls the callback and restarts the clock.
 */
#include "app/DisplayThrottle.h"

#include <QEvent>
#include <QWidget>

DisplayThrottle::DisplayThrottle(QWidget *box, int intervalMs, std::function<void()> refresh)
    : QObject(box), m_box(box), m_intervalMs(intervalMs), m_refresh(std::move(refresh)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { flush(); });
    box->installEventFilter(this);
}

void DisplayThrottle::request() {
    m_pending = true;
    if (!m_box->isVisible())
        return; // shown when the box is
    // Before the first refresh the clock is invalid, so a full interval counts as passed and the
    // first request flushes at once. With 50 ms, a request 20 ms after a refresh arms the timer
    // for 30 ms.
    const qint64 since = m_sinceShown.isValid() ? m_sinceShown.elapsed() : m_intervalMs;
    if (since >= m_intervalMs)
        flush();
    else if (!m_timer.isActive())
        m_timer.start(int(m_intervalMs - since));
}

void DisplayThrottle::flush() {
    m_timer.stop();
    if (!m_pending)
        return;
    m_pending = false;
    m_refresh();
    m_sinceShown.start();
}

bool DisplayThrottle::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_box && event->type() == QEvent::Show)
        flush();
    return QObject::eventFilter(watched, event);
}
