#pragma once

#include <QElapsedTimer>

#include <functional>

// "Let pending window messages run": the one hook through which the core
// libraries keep the user interface alive during long work. The GUI (and
// any program with an event loop) installs a hook that calls
// QCoreApplication::processEvents(); without a hook, nothing runs, so the
// libraries also work in a program without an event loop.
namespace ProcessMessages {

using Hook = std::function<void()>;

// Installs the hook; returns the previous one. An empty hook disables it.
Hook setHook(Hook hook);

// Installs a hook that calls QCoreApplication::processEvents().
void installEventLoopHook();

// Runs the hook once, now.
void run();

} // namespace ProcessMessages

// Runs the hook at most once per interval of work, so that a tight loop may
// call poll() once per byte or line without paying one event-loop pass each
// time.
class ProcessMessagesThrottle {
public:
    explicit ProcessMessagesThrottle(int intervalMs = 10) : m_interval(intervalMs) {
        m_clock.start();
    }

    void poll() {
        if (++m_calls < kCheckEvery)
            return;
        m_calls = 0;
        if (m_clock.elapsed() >= m_interval) {
            ProcessMessages::run();
            m_clock.restart();
        }
    }

private:
    static constexpr int kCheckEvery = 256; // spare the clock in per-byte loops
    int m_interval;
    int m_calls = 0;
    QElapsedTimer m_clock;
};
