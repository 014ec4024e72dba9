#include "Commands.h"

#include <cstdio>

int runSend(const QStringList &) {
    std::fputs("posmeran-cli send: not available yet\n", stderr);
    return 1;
}
