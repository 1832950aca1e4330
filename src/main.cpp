// Process entry: hands the arguments over to the command line and returns
// its status (the operating system keeps the low 8 bits).
#include <string>
#include <vector>

#include "komanda.h"

int main(int argc, char** argv) {
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k)
        args.emplace_back(argv[k]);
    return sirav::cli_main(args);
}
