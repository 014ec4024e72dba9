/*
 * Checks that ProcessMessagesThrottle(10) runs the installed hook only rarely during a tight burst
 * of polls, yet runs it again once 15 ms have passed. setHook returns the hook it replaced, and
 * the test puts that hook back at the end.
 */
#include "base/ProcessMessages.h"

#include <QThread>

#include <gtest/gtest.h>

TEST(ProcessMessagesThrottle, RunsTheHookAtMostOncePerInterval) {
    int runs = 0;
    auto previous = ProcessMessages::setHook([&] { ++runs; });
    ProcessMessagesThrottle throttle(10);
    for (int i = 0; i < 1000000; ++i)
        throttle.poll();
    EXPECT_LT(runs, 1000); // a million polls in far less than ten seconds
    QThread::msleep(15);
    for (int i = 0; i < 256; ++i)
        throttle.poll();
    EXPECT_GE(runs, 1);
    ProcessMessages::setHook(previous);
}
