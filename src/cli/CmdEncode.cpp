#include "Commands.h"

#include <cstdio>

int runEncode(const QStringList &) {
    std::fputs("posmeran-cli encode: not available yet\n", stderr);
    return 1;
}
