// x11-grab: waits for an X11 window whose name contains TITLE, grabs its pixels to a PNG and
// prints the window id (decimal, for xdotool) on stdout.
//
//   x11-grab --name TITLE --out FILE.png [--timeout SECONDS] [--display :N]
//
// It grabs every 50 ms until two grabs in a row agree and the image is not one plain colour
// (a window that has not drawn yet, on a server started with -br, is plain black), so that the
// picture is the window's content and not its state while it maps.
//
// Exit status: 0 written; 1 no such window within the timeout (default 10 s) or X error;
// 2 usage; 3 the window was found but its content never settled (the last grab is written).
//
// By hand under a virtual server (window_session.sh next to this file does all of it, with
// bounded waits and cleanup):
//   Xvfb :77 -screen 0 1024x768x24 -br -nolisten tcp & xvfb=$!
//   DISPLAY=:77 build/bin/drilled-ball & program=$!
//   id=$(DISPLAY=:77 build/tests/x11-grab --name rgl --out /tmp/ball.png --timeout 20)
//   DISPLAY=:77 xdotool key --window "$id" q     # or Escape; drilled-ball ends after rgl
//   wait "$program"; kill "$xvfb"

#include "output/png_writer.h"
#include "x11_client.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

int usage(const char* why) {
    std::fprintf(stderr,
                 "x11-grab: %s\n"
                 "usage: x11-grab --name TITLE --out FILE.png [--timeout SECONDS] [--display :N]\n",
                 why);
    return 2;
}

bool plain(const rgl::Image& image) {
    for (std::size_t i = 4; i < image.rgba.size(); ++i) {
        if (image.rgba[i] != image.rgba[i % 4]) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string name, out, display;
    double timeout = 10;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view value;
        const std::size_t eq = arg.find('=');
        if (arg.starts_with("--") && eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        } else if (arg == "--name" || arg == "--out" || arg == "--timeout" || arg == "--display") {
            if (i + 1 == argc) return usage((std::string(arg) + " needs a value").c_str());
            value = argv[++i];
        }
        if (arg == "--name") {
            name = value;
        } else if (arg == "--out") {
            out = value;
        } else if (arg == "--display") {
            display = value;
        } else if (arg == "--timeout") {
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), timeout);
            if (ec != std::errc() || end != value.data() + value.size() || timeout < 0) {
                return usage(("bad --timeout '" + std::string(value) + "'").c_str());
            }
        } else {
            return usage(("unknown argument '" + std::string(arg) + "'").c_str());
        }
    }
    if (name.empty() || out.empty()) return usage("--name and --out are required");

    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(timeout));
    std::string error;
    std::unique_ptr<rgl::testing::X11Client> x11 = rgl::testing::X11Client::open(display, error);
    if (!x11) {
        std::fprintf(stderr, "x11-grab: %s\n", error.c_str());
        return 1;
    }
    rgl::testing::WindowId window = 0;
    for (;;) {
        window = x11->findWindow(name);
        if (window != 0 || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (window == 0) {
        std::fprintf(stderr, "x11-grab: no window named '%s' within %g s\n", name.c_str(), timeout);
        return 1;
    }

    rgl::Image last, current;
    bool settled = false;
    for (;;) {
        if (!x11->grab(window, current, error)) {
            std::fprintf(stderr, "x11-grab: %s\n", error.c_str());
            return 1;
        }
        settled = !plain(current) && current.width == last.width && current.height == last.height &&
                  current.rgba == last.rgba;
        last = std::move(current);
        if (settled || Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!rgl::writePng(last, out, error)) {
        std::fprintf(stderr, "x11-grab: %s\n", error.c_str());
        return 1;
    }
    std::printf("%lu\n", window);
    if (!settled) {
        std::fprintf(stderr,
                     "x11-grab: window %lu did not settle within %g s; wrote the last grab\n",
                     window, timeout);
        return 3;
    }
    return 0;
}
