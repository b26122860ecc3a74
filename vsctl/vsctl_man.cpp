// Writes vsctl's manual page, from the texts its --help shows, to the file
// named on the command line, with the date given after it.
#include <CLI/CLI.hpp>

#include <cstdio>

#include "vsCtlCli.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output file> <date>\n", argv[0]);
        return 2;
    }
    CLI::App app;
    vsctl::Options options;
    vsctl::build_cli(app, options);
    const std::string page = vsctl::manual_page(app, argv[2]);
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    const bool written = std::fwrite(page.data(), 1, page.size(), out) == page.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
