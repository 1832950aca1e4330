// Process entry: hands the arguments over to the command line and returns
// its status (the operating system keeps the low 8 bits).
#include <malloc.h>

#include <csignal>
#include <string>
#include <vector>

#include "komanda/komanda.h"

int main(int argc, char** argv) {
    // A write to a closed pipe (`sirav-rs tokenlər a.srv | head`) fails
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Scripts build and drop megabytes of scopes and records round after
    // round (a query's rows, a list of closures). Handing the freed top of
    // the run thread's heap back each time, and mapping every large vector
    // afresh, makes the next round fault its memory in again a page at a
    // time, which costs several times the work itself. Up to 64 MiB of freed
    // memory stays with the process, and blocks below 32 MiB come from the
    // heap.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    std::vector<std::string> args;
    for (int k = 1; k < argc; ++k)
        args.emplace_back(argv[k]);
    return sirav::cli_main(args);
}
