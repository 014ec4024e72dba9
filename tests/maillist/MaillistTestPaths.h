#pragma once

#include "utils/TestEnv.h"

// The environment first; the paths CMake knew at build time when a
// test runs without it.
namespace MaillistTestPaths {

inline QString cli() {
    const QString fromEnv = TestEnv::cliPath();
    return fromEnv.isEmpty() ? QStringLiteral(POSMERAN_MAILLIST_CLI) : fromEnv;
}

inline QString testData() {
    const QString fromEnv = TestEnv::testDataDir();
    return fromEnv.isEmpty() ? QStringLiteral(POSMERAN_MAILLIST_TESTDATA) : fromEnv;
}

} // namespace MaillistTestPaths
