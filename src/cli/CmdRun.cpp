#include "Commands.h"

#include <cstdio>

// Placeholder until the run command is built.
int runRun(const QStringList &args) {
    Q_UNUSED(args);
    std::fputs("posmeran-cli run: not available yet\n", stderr);
    return 1;
}
