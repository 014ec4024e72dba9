#pragma once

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
    bool Running() const { return m_timer.isActive(); }

    int TimeOut() const { return m_timeOut; }
    void setTimeOut(int seconds) { m_timeOut = seconds; }
    int Remaining() const { return m_remaining; }
    bool TimedOut() const { return m_timedOut; }
    void setTimedOut(bool value) { m_timedOut = value; }

Q_SIGNALS:
    // After every tick, once Remaining and TimedOut are updated.
    void Ticked();

private:
    void Tick();

    QTimer m_timer;
    int m_remaining = 0;
    int m_timeOut = 60;
    bool m_timedOut = false;
};
