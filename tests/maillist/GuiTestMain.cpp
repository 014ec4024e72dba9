// main() of the widget tests: a QApplication (the widgets need one) and the
// event-loop hook, as the shared main sets up for the other tests.
#include "base/ProcessMessages.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char *argv[]) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ProcessMessages::installEventLoopHook();
    return RUN_ALL_TESTS();
}
