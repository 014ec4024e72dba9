#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QWidget;

// Lays out and paints a window at most once per interval while active. A
// send run lets pending events run after every step of every message;
// without this each of those passes would lay out the panels whose labels
// changed and repaint the counters, the progress bar and the status log,
// many times per message, for a screen that shows a few dozen frames a
// second. What changed meanwhile is laid out and painted together at the
// next due time, and all of it at once when the throttle is switched off.
class PaintThrottle : public QObject {
public:
    PaintThrottle(QWidget *window, int intervalMs);
    void setActive(bool active);
    bool active() const { return m_active; }
    // Runs before every frame: the place to hand over what was collected
    // for display since the last one.
    void setBeforeFrame(std::function<void()> f) { m_beforeFrame = std::move(f); }
    // Makes sure a frame comes, also when no widget asks for one.
    void requestFrame() { hold(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void hold();
    void paintNow();

    QWidget *m_window;
    int m_interval;
    bool m_active = false;
    bool m_passing = false; // our own requests go through
    QElapsedTimer m_lastPaint;
    QTimer m_due;
    QList<QPointer<QWidget>> m_layoutsHeld;
    std::function<void()> m_beforeFrame;
};
