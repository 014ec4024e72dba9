#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Counts the whole seconds of a wait on a one-second timer of the event
// loop. Start() arms the counter with TimeOut seconds; each tick takes one
// off, and the tick that brings Remaining to 0 or below raises the sticky
// TimedOut flag. Only the owner clears it (setTimedOut(false)); Start()
// does not. The timer keeps ticking until Stop().
//
// Ticks come only while the event loop runs, which every network wait does.
class TTimeCounter : public QObject {
    Q_OBJECT
public:
    explicit TTimeCounter(QObject *parent = nullptr);

    void Start();
    void Stop();
    bool Running() const { return m_running; }

    int TimeOut() const { return m_timeOut; }
    void setTimeOut(int seconds) { m_timeOut = seconds; }
    int Remaining() const { return m_remaining; }
    bool TimedOut() const { return m_timedOut; }
    void setTimedOut(bool value) { m_timedOut = value; }

Q_SIGNALS:
    // After every tick, once Remaining and TimedOut are updated.
    void Ticked();

private:
    static constexpr qint64 TickMs = 1000;

    void TimerFired();
    void Tick();

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_nextTick = 0; // on m_clock, while running
    bool m_running = false;
    int m_remaining = 0;
    int m_timeOut = 60;
    bool m_timedOut = false;
};
