#include "Commands.h"

#include <cstdio>

// Placeholder until the tables command is built.
int runTables(const QStringList &args) {
    Q_UNUSED(args);
    std::fputs("posmeran-cli tables: not available yet\n", stderr);
    return 1;
}
