/*
 * Keeps the one process-wide hook in a function-local static created on first use. setHook swaps
 * it, and run calls it only when it is set.
 */
#include "ProcessMessages.h"

#include <QCoreApplication>

namespace {
ProcessMessages::Hook &hook() {
    static ProcessMessages::Hook h;
    return h;
}
} // namespace

namespace ProcessMessages {

Hook setHook(Hook newHook) {
    Hook old = std::move(hook());
    hook() = std::move(newHook);
    return old;
}

void installEventLoopHook() {
    setHook([] { QCoreApplication::processEvents(); });
}

void run() {
    if (hook())
        hook()();
}

} // namespace ProcessMessages
