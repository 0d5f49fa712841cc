/*
 * Turns a name holding frame-number patterns into the name for one frame. hasFrameNumber and
 * withFrameNumber scan the name left to right in the same way. A run of '#' is a pattern, and so
 * is a printf-style %d, %Nd or %0Nd, which printfPattern recognises; "%%" is passed over as a
 * literal percent. padded then writes the frame number at the pattern's width.
 */
#include "app/frame_names.h"

#include <cstdio>

namespace rgl {
namespace {

// The length of the printf pattern at name[i] ('%'), or 0 when none starts there; sets the
// width and whether it pads with zeros.
std::size_t printfPattern(std::string_view name, std::size_t i, int& width, bool& zeros) {
    std::size_t j = i + 1;
    zeros = j < name.size() && name[j] == '0';
    if (zeros) ++j;
    width = 0;
    // Reading stops once the width reaches 100, so the int cannot overflow; a longer width then
    // leaves a digit before the 'd', and the text is not a pattern. For "%04d" at i=0: zeros is
    // set, width is 4, the 'd' is at 3, and the result is 4.
    while (j < name.size() && name[j] >= '0' && name[j] <= '9' && width < 100)
        width = width * 10 + (name[j++] - '0');
    return j < name.size() && name[j] == 'd' ? j + 1 - i : 0;
}

std::string padded(int frame, int width, char pad) {
    // The magnitude goes through long long so that negating the lowest int does not overflow.
    std::string digits = std::to_string(frame < 0 ? -static_cast<long long>(frame) : frame);
    const std::size_t sign = frame < 0 ? 1 : 0;
    std::string out;
    // The sign counts toward the width. Frame -7 at width 4 gives "-007" with zeros and "  -7"
    // with blanks; a number already as wide as the width is left unpadded.
    if (digits.size() + sign < std::size_t(width)) {
        if (pad == '0') {
            digits.insert(0, std::size_t(width) - digits.size() - sign, '0');
        } else {
            out.append(std::size_t(width) - digits.size() - sign, pad);
        }
    }
    if (sign) out += '-';
    return out + digits;
}

}  // namespace

bool hasFrameNumber(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '#') return true;
        if (name[i] != '%') continue;
        // "%%" is stepped over as a whole, so its second '%' is not taken as the start of a
        // pattern.
        if (i + 1 < name.size() && name[i + 1] == '%') {
            ++i;
            continue;
        }
        int width;
        bool zeros;
        if (printfPattern(name, i, width, zeros) > 0) return true;
    }
    return false;
}

std::string withFrameNumber(std::string_view name, int frame) {
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        if (name[i] == '#') {
            std::size_t run = 0;
            while (i + run < name.size() && name[i + run] == '#') ++run;
            out += padded(frame, int(run), '0');
            i += run;
            continue;
        }
        if (name[i] == '%') {
            if (i + 1 < name.size() && name[i + 1] == '%') {
                out += '%';
                i += 2;
                continue;
            }
            int width;
            bool zeros;
            if (const std::size_t n = printfPattern(name, i, width, zeros)) {
                out += padded(frame, width, zeros ? '0' : ' ');
                i += n;
                continue;
            }
        }
        // Anything else, including a '%' that starts no pattern, is copied unchanged.
        out += name[i++];
    }
    return out;
}

}  // namespace rgl
