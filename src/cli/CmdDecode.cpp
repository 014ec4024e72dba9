#include "Commands.h"

#include <cstdio>

int runDecode(const QStringList &) {
    std::fputs("posmeran-cli decode: not available yet\n", stderr);
    return 1;
}
