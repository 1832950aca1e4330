// Process entry: hands over to the command line and returns its status.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "versiya") == 0 || std::strcmp(argv[1], "--versiya") == 0)) {
        std::fputs("sirav-rs " SIRAV_VERSION "\n", stdout);
        return 0;
    }
    return 3;
}
