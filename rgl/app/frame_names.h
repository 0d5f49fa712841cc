#ifndef RGL_APP_FRAME_NAMES_H
#define RGL_APP_FRAME_NAMES_H

#include <string>
#include <string_view>

namespace rgl {

// Whether name holds a frame-number pattern: a run of '#', or printf's %d with an optional
// zero-padded width (%d, %4d, %04d).
bool hasFrameNumber(std::string_view name);

// name with every pattern replaced by the frame number: a run of n '#' by the number padded with
// zeros to n digits, %0Nd to N digits, %Nd with blanks to N places; "%%" is one '%'.
std::string withFrameNumber(std::string_view name, int frame);

}  // namespace rgl

#endif
