// show-window FILE.png TITLE: shows a PNG with showInWindow, prints how the call ended
// ("Closed", "NoDisplay", "Unavailable") on stdout and exits 0, 3 or 4 accordingly (1 when the
// PNG cannot be read, 2 for a usage error). The window tests run it as the window's owner.

#include "output/png_writer.h"
#include "output/window.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: show-window FILE.png TITLE\n");
        return 2;
    }
    rgl::Image image;
    std::string error;
    if (!rgl::readPng(argv[1], image, error)) {
        std::fprintf(stderr, "show-window: %s\n", error.c_str());
        return 1;
    }
    const rgl::WindowResult result = rgl::showInWindow(image, argv[2], error);
    std::printf("%s\n", rgl::toString(result));
    std::fflush(stdout);
    if (!error.empty()) std::fprintf(stderr, "show-window: %s\n", error.c_str());
    switch (result) {
        case rgl::WindowResult::Closed:
            return 0;
        case rgl::WindowResult::NoDisplay:
            return 3;
        case rgl::WindowResult::Unavailable:
            return 4;
    }
    return 4;
}
