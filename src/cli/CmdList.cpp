#include "Commands.h"

#include <cstdio>

int runList(const QStringList &) {
    std::fputs("posmeran-cli list: not available yet\n", stderr);
    return 1;
}
