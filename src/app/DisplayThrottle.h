#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

// Refreshes a box that is only looked at as fast as anyone can see it.
// Laying out a formatted box costs several milliseconds, far more than the
// merge that feeds it, so a refresh asked for runs at once when the box is
// shown and was not refreshed within the interval, otherwise when the
// interval ends, or when the box is next shown. A send run that merges
// hundreds of records a second therefore refreshes it a few times a
// second, and a single move of the slider shows its record at once.
class DisplayThrottle : public QObject {
public:
    DisplayThrottle(QWidget *box, int intervalMs, std::function<void()> refresh);

    // The box's contents changed: refresh it now or soon.
    void request();
    // Refreshes now when a refresh is waiting.
    void flush();
    bool pending() const { return m_pending; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_box;
    int m_intervalMs;
    std::function<void()> m_refresh;
    bool m_pending = false;
    QTimer m_timer;
    QElapsedTimer m_sinceShown;
};
