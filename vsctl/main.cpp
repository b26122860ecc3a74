// vsctl: the command line for Velospec monochromators.
#include "vsCtlCommands.h"

#include <cstdio>
#include <string>
#include <vector>

#include "vsPlatform.h"

int main(int argc, char** argv) {
    vsp::prepare_program();
    // Every text inside is UTF-8, file names given on the command line too.
    std::vector<std::string> arguments = vsp::program_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    const int status = vsctl::vsctl_main(static_cast<int>(arguments.size()), pointers.data());
    // Output lost on a full disk or a closed pipe must not end as success.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("vsctl: the output could not be written\n", stderr);
        return status != 0 ? status : 1;
    }
    return status;
}
