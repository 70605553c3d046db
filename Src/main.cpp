// Entry point: records the program directory and runs the command loop.
#include <cstdio>

#include "play.h"

int main(int argc, char** argv) {
    if (!SetProgramDir(argc > 0 ? argv[0] : "")) {
        fprintf(stderr, "# error: start path is too long\n");
        return 1;
    }
    CommandLoop();
    return 0;
}
