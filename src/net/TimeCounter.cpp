#include "TimeCounter.h"

TTimeCounter::TTimeCounter(QObject *parent) : QObject(parent) {
    m_timer.setInterval(1000);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &TTimeCounter::Tick);
}

void TTimeCounter::Start() {
    m_remaining = m_timeOut;
    m_timer.start(); // a fresh one-second period
}

void TTimeCounter::Stop() {
    m_timer.stop();
}

void TTimeCounter::Tick() {
    --m_remaining;
    if (m_remaining <= 0)
        m_timedOut = true;
    Q_EMIT Ticked();
}
