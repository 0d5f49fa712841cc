// rgl: reads a RIB stream, ray-casts its frame and shows it in a window, a PNG or the terminal.

#include "app/command_line.h"
#include "app/run.h"

#include <iostream>
#include <new>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        return rgl::run(rgl::parseCommandLine(args, rgl::processEnvironment()));
    } catch (const std::bad_alloc&) {
        std::cerr << "rgl: out of memory\n";
        return rgl::kExitStreamErrors;
    }
}
