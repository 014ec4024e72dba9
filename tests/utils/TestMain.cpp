// The main() of every test binary: a Qt application object for the whole
// run (a QApplication for GUI tests), the event-loop hook installed, and
// the settings store pointed away from the user's own.
#include "base/ProcessMessages.h"

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
void setDefaultEnv(const char *name, const char *value) {
    if (qEnvironmentVariableIsEmpty(name))
        qputenv(name, value);
}
} // namespace

int main(int argc, char *argv[]) {
    setDefaultEnv("QT_QPA_PLATFORM", "offscreen");
    setDefaultEnv("POSMERAN_CLI", POSMERAN_CLI_DEFAULT);
    setDefaultEnv("POSMERAN_PYTHON", POSMERAN_PYTHON_DEFAULT);
    setDefaultEnv("POSMERAN_TESTDATA", POSMERAN_TESTDATA_DEFAULT);
    setDefaultEnv("POSMERAN_TEST_SOURCE_DIR", POSMERAN_TEST_SOURCE_DIR_DEFAULT);
    ::testing::InitGoogleTest(&argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
    qputenv("XDG_CONFIG_HOME", settingsDir.path().toLocal8Bit());
    // The data folder (the journals of runs without a project), here and in
    // the programs the tests start, is a fresh one, never the user's.
    QTemporaryDir homeDir;
    qputenv("HOME", homeDir.path().toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");
#ifdef POSMERAN_TEST_GUI
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    ProcessMessages::installEventLoopHook();
    return RUN_ALL_TESTS();
}
