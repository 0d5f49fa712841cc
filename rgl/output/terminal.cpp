/*
 * Draws an image on a true-colour terminal. fitToCells lays the image over black and shrinks it
 * with an area-averaging box filter to fit the cells, counting two pixel rows per text row.
 * drawOnTerminal then prints each pair of rows as upper-half-block characters: the foreground
 * colour is the upper pixel and the background colour is the lower one. terminalSize asks the
 * terminal for its size through ioctl.
 */
#include "output/terminal.h"

#include "output/composite.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace rgl {
namespace {

// One source-to-target weight of the area-averaging filter along one axis.
struct Tap {
    int source;
    double weight;
};

// Returns, for each of the `to` target pixels, the source pixels it covers and the covered
// fraction of each, normalised to sum 1.
std::vector<std::vector<Tap>> areaTaps(int from, int to) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(to));
    // For example, from = 5 and to = 2 give step 2.5; target 0 covers sources 0, 1 and 2 with
    // widths 1, 1 and 0.5, so the weights are 0.4, 0.4 and 0.2.
    const double step = double(from) / to;
    for (int t = 0; t < to; ++t) {
        const double lo = t * step;
        const double hi = (t + 1) * step;
        const int first = int(std::floor(lo));
        // last is capped at from - 1 so rounding in hi can never index past the source.
        const int last = std::min(from - 1, int(std::ceil(hi)) - 1);
        for (int s = first; s <= last; ++s) {
            const double w = std::min(hi, s + 1.0) - std::max(lo, double(s));
            // Sources touched with zero width are dropped.
            if (w > 0) taps[std::size_t(t)].push_back({s, w / step});
        }
    }
    return taps;
}

using Rgb = std::array<std::uint8_t, 3>;

// Emits ESC[selector;2;r;g;bm, where selector 38 sets the foreground and 48 sets the background.
void appendColor(std::string& line, int selector, const Rgb& c) {
    line += "\x1b[";
    line += std::to_string(selector);
    line += ";2;";
    line += std::to_string(c[0]);
    line += ';';
    line += std::to_string(c[1]);
    line += ';';
    line += std::to_string(c[2]);
    line += 'm';
}

}  // namespace

TerminalSize terminalSize(int fd) {
    winsize ws{};
    // A failed query or a zero size returns a default TerminalSize, and fitToCells treats each
    // side of it as at least 1.
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        return {ws.ws_col, ws.ws_row};
    }
    return {};
}

Image fitToCells(const Image& image, TerminalSize cells) {
    if (image.width <= 0 || image.height <= 0) return {};
    // Composited over black, so alpha drops out and every output pixel is opaque.
    const Image opaque = composedOverBlack(image);
    const int maxW = std::max(1, cells.columns);
    const int maxH = 2 * std::max(1, cells.rows);
    // The image is never enlarged. For example, 200x100 in 80 columns by 24 rows gives maxW 80,
    // maxH 48 and scale min(1, 0.4, 0.48) = 0.4, so the result is 80x40.
    const double scale = std::min({1.0, double(maxW) / image.width, double(maxH) / image.height});
    if (scale >= 1.0) return opaque;
    // Rounding may overshoot by one, so each side is clamped to between 1 and its maximum.
    const int outW = std::clamp(int(std::lround(image.width * scale)), 1, maxW);
    const int outH = std::clamp(int(std::lround(image.height * scale)), 1, maxH);

    // Separable box filter: rows first into floats, then columns.
    const auto xTaps = areaTaps(image.width, outW);
    const auto yTaps = areaTaps(image.height, outH);
    // Intermediate of outW by the full source height in doubles; rows are shrunk only in the
    // second pass.
    std::vector<double> rows(std::size_t(outW) * image.height * 3, 0.0);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < outW; ++x) {
            double* acc = &rows[(std::size_t(y) * outW + x) * 3];
            for (const Tap& tap : xTaps[std::size_t(x)]) {
                const std::uint8_t* p = opaque.pixel(tap.source, y);
                for (int c = 0; c < 3; ++c) acc[c] += tap.weight * p[c];
            }
        }
    }
    Image out(outW, outH);
    for (int y = 0; y < outH; ++y) {
        for (int x = 0; x < outW; ++x) {
            double acc[3] = {0, 0, 0};
            for (const Tap& tap : yTaps[std::size_t(y)]) {
                const double* p = &rows[(std::size_t(tap.source) * outW + x) * 3];
                for (int c = 0; c < 3; ++c) acc[c] += tap.weight * p[c];
            }
            std::uint8_t* q = out.pixel(x, y);
            for (int c = 0; c < 3; ++c) {
                q[c] = static_cast<std::uint8_t>(std::clamp(std::lround(acc[c]), 0L, 255L));
            }
            q[3] = 255;
        }
    }
    return out;
}

int drawOnTerminal(const Image& image, TerminalSize cells, std::ostream& out) {
    const Image fitted = fitToCells(image, cells);
    std::string line;
    for (int y = 0; y < fitted.height; y += 2) {
        line.clear();
        // With an odd height, the last text row has an upper pixel and no lower one.
        const bool hasLower = y + 1 < fitted.height;
        Rgb fg{}, bg{};
        for (int x = 0; x < fitted.width; ++x) {
            const std::uint8_t* up = fitted.pixel(x, y);
            const Rgb upper{up[0], up[1], up[2]};
            // A colour code is written only when the colour changes, and always at the start of a
            // line because each line begins after a reset.
            if (x == 0 || upper != fg) appendColor(line, 38, upper);
            fg = upper;
            if (hasLower) {
                const std::uint8_t* lo = fitted.pixel(x, y + 1);
                const Rgb lower{lo[0], lo[1], lo[2]};
                if (x == 0 || lower != bg) appendColor(line, 48, lower);
                bg = lower;
            } else if (x == 0) {
                // The half with no lower pixel keeps the terminal's default background.
                line += "\x1b[49m";
            }
            line += "\xe2\x96\x80";  // U+2580 UPPER HALF BLOCK in UTF-8
        }
        // The reset keeps colours from bleeding into the next line or the hint.
        line += "\x1b[0m\n";
        out << line;
    }
    out.flush();
    // Number of text rows printed; for example, 40 pixel rows give 20 and 41 give 21.
    return (fitted.height + 1) / 2;
}

}  // namespace rgl
