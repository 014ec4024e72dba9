#include "TimeCounter.h"

// Every command of a session starts and stops the counter, thousands of
// times a second on a fast server. Registering and unregistering an event
// loop timer each time would cost more than the command itself, so the
// timer is left armed: Start and Stop only move the due time of the next
// tick, and a timer that fires before that time (or after Stop) just
// re-arms itself for the rest, or ends.

TTimeCounter::TTimeCounter(QObject *parent) : QObject(parent) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TTimeCounter::TimerFired);
    m_clock.start();
}

void TTimeCounter::Start() {
    m_remaining = m_timeOut;
    m_running = true;
    m_nextTick = m_clock.elapsed() + TickMs; // a fresh one-second period
    if (!m_timer.isActive())
        m_timer.start(int(TickMs));
}

void TTimeCounter::Stop() {
    m_running = false;
}

void TTimeCounter::TimerFired() {
    if (!m_running)
        return; // stopped meanwhile: the timer ends here
    const qint64 now = m_clock.elapsed();
    if (now >= m_nextTick) {
        m_nextTick += TickMs;
        if (m_nextTick <= now)
            m_nextTick = now + TickMs; // ticks missed while nothing ran are not made up
        Tick();
        if (!m_running)
            return;
    }
    m_timer.start(int(m_nextTick - now));
}

void TTimeCounter::Tick() {
    --m_remaining;
    if (m_remaining <= 0)
        m_timedOut = true;
    Q_EMIT Ticked();
}
