#include "Commands.h"

#include <cstdio>

// Placeholder until the project command is built.
int runProject(const QStringList &args) {
    Q_UNUSED(args);
    std::fputs("posmeran-cli project: not available yet\n", stderr);
    return 1;
}
