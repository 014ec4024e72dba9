// posmeran-docgen: writes, at build time, what the help table makes:
//   posmeran-docgen man-cli FILE | man-window FILE | completion FILE
#include "Help.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char *argv[]) {
    using namespace posmeran::help;
    // Exactly two arguments, the output kind and the file; anything else exits 2, the same code
    // the help table gives for wrong arguments.
    if (argc != 3) {
        std::fputs("usage: posmeran-docgen man-cli|man-window|completion FILE\n", stderr);
        return 2;
    }
    const std::string what = argv[1];
    std::string text;
    if (what == "man-cli")
        text = manPage(cliProgram());
    else if (what == "man-window")
        text = manPage(windowProgram());
    else if (what == "completion")
        text = bashCompletion(cliProgram());
    else {
        std::fprintf(stderr, "posmeran-docgen: unknown output '%s'\n", what.c_str());
        return 2;
    }
    // The file is truncated and written in binary mode, so the text's "\n" line ends reach it
    // unchanged; the stream is tested only after close, so a file that cannot be opened or a
    // failed final flush both exit 1.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "posmeran-docgen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
