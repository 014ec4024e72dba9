#include "Commands.h"

#include <cstdio>

// Placeholder until the merge command is built.
int runMerge(const QStringList &args) {
    Q_UNUSED(args);
    std::fputs("posmeran-cli merge: not available yet\n", stderr);
    return 1;
}
