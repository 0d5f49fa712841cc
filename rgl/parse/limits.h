#ifndef RGL_PARSE_LIMITS_H
#define RGL_PARSE_LIMITS_H

#include <cstddef>
#include <string>

namespace rgl {

// Limits on what one RIB stream may ask for. They keep memory and time bounded on hostile
// input; each is far above what a real scene needs. Exceeding one is an error that names the
// limit, and reading goes on at the next request.
//
//   kMaxStringLength   65536 bytes in one quoted string
//   kMaxTokenLength     4096 bytes in one name or number
//   kMaxArrayLength  1048576 values in the arrays of one request, all together
//   kMaxRequestStringBytes 4194304 bytes of strings in one request
//   kMaxDefinedStringBytes 16777216 bytes in the strings a binary-encoded input defines
//   kMaxNestingDepth     512 blocks open at once (Frame, World, Attribute, Transform, Solid,
//                            Object together)
//   kMaxPrimitives   1000000 geometric primitives in one frame
//   kMaxLights           256 light sources in one frame (handles are 0 to 65535)
//   kMaxObjectHandle   65535 the largest object handle (ObjectBegin)
//   kMaxInstances    1000000 object instances in one frame (each costs a record, not a copy)
//   kMaxImageSide      16384 pixels for either side of Format
//   kMaxImagePixels 67108864 pixels in one frame (8192 x 8192); the renderer refuses more
//   kMaxPixelSamples      16 samples per pixel along x or y (the renderer holds to it too)
//   kMaxFilterWidth       16 pixels of pixel-filter width along x or y
//   kMaxMotionTimes       64 times in one motion block
//   kMaxMotionFactors     64 moving transformations stacked on one another
//   kMaxArchiveDepth      64 archives (ReadArchive, DelayedReadArchive, procedural answers)
//                            open one inside another
//   kMaxArchiveReads   10000 archives read in one stream, so archives that each read the
//                            next several times cannot multiply without end
//   kMaxProceduralAnswerBytes 67108864 bytes of RIB in one answer of a procedural program
//   kProceduralTimeoutMs 30000 milliseconds a procedural program may take to answer
inline constexpr std::size_t kMaxStringLength = 65536;
inline constexpr std::size_t kMaxTokenLength = 4096;
inline constexpr std::size_t kMaxArrayLength = 1048576;
inline constexpr std::size_t kMaxRequestStringBytes = 4194304;
inline constexpr std::size_t kMaxDefinedStringBytes = 16777216;
inline constexpr std::size_t kMaxNestingDepth = 512;
inline constexpr std::size_t kMaxPrimitives = 1000000;
inline constexpr std::size_t kMaxLights = 256;
inline constexpr int kMaxLightHandle = 65535;
inline constexpr int kMaxObjectHandle = 65535;
inline constexpr std::size_t kMaxInstances = 1000000;
inline constexpr int kMaxImageSide = 16384;
inline constexpr long long kMaxImagePixels = 8192LL * 8192LL;
inline constexpr float kMaxPixelSamples = 16;
inline constexpr float kMaxFilterWidth = 16;
inline constexpr std::size_t kMaxMotionTimes = 64;
inline constexpr std::size_t kMaxMotionFactors = 64;
inline constexpr std::size_t kMaxArchiveDepth = 64;
inline constexpr std::size_t kMaxArchiveReads = 10000;
inline constexpr std::size_t kMaxProceduralAnswerBytes = 64u << 20;
inline constexpr int kProceduralTimeoutMs = 30000;

// Returns the limits above as lines of text for a --help screen.
std::string describeLimits();

}  // namespace rgl

#endif
