// Process entry: hands the arguments over to the command line and returns
// its status (the operating system keeps the low 8 bits).
#include <csignal>
#include <string>
#include <vector>

#include "komanda.h"

int main(int argc, char** argv) {
    // A write to a closed pipe (`sirav-rs tokenlər a.srv | head`) fails
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k)
        args.emplace_back(argv[k]);
    return sirav::cli_main(args);
}
