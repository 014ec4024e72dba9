#include "app/PaintThrottle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

PaintThrottle::PaintThrottle(QWidget *window, int intervalMs)
    : QObject(window), m_window(window), m_interval(intervalMs) {
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, &PaintThrottle::paintNow);
}

void PaintThrottle::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    if (active) {
        m_lastPaint.start();
        QCoreApplication::instance()->installEventFilter(this);
    } else {
        QCoreApplication::instance()->removeEventFilter(this);
        m_due.stop();
        paintNow(); // whatever was held back
    }
}

// A widget asks for a layout with one LayoutRequest and the window's
// repaint manager for a paint with one UpdateRequest; neither asks again
// before its request has been handled, and the dirty regions collected
// meanwhile are kept. A request held back here is therefore made once,
// later, for everything that changed since.
bool PaintThrottle::eventFilter(QObject *watched, QEvent *event) {
    if (m_passing || !watched->isWidgetType())
        return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::UpdateRequest && type != QEvent::LayoutRequest)
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget->window() != m_window)
        return false;
    if (type == QEvent::LayoutRequest && !m_layoutsHeld.contains(widget))
        m_layoutsHeld.append(widget);
    hold();
    return true;
}

void PaintThrottle::hold() {
    if (!m_due.isActive())
        m_due.start(int(std::max<qint64>(1, m_interval - m_lastPaint.elapsed())));
}

void PaintThrottle::paintNow() {
    if (m_beforeFrame)
        m_beforeFrame();
    m_passing = true;
    const QList<QPointer<QWidget>> layouts = std::exchange(m_layoutsHeld, {});
    for (const QPointer<QWidget> &w : layouts) {
        if (w) {
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(w, &request);
        }
    }
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(m_window, &request);
    m_passing = false;
    m_lastPaint.start();
}
