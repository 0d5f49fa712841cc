#ifndef FUZZ_TARGETS_H
#define FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

namespace dbfuzz {

// The fuzz targets' bodies. Each takes one input as the fuzzer hands it over and returns 0; a
// fault shows as a crash, a sanitizer report or an abort from a broken invariant. The fuzzer
// executables call them from LLVMFuzzerTestOneInput, the replay test from a plain test, so a
// saved input runs the same code in both.

// Reads the bytes as one RIB stream through the whole loader (lexer, parser, scene builder)
// and checks that every message it reports names the input and a line inside it.
int loadRib(const std::uint8_t* data, std::size_t size);

// Reads the bytes as RIB, then renders the first frame on one thread at no more than
// kMaxFuzzWidth x kMaxFuzzHeight pixels and one sample per pixel, so every input stays fast.
// Checks that the image has the size asked for, and that rendering without acceleration gives
// the very same bytes.
int renderRib(const std::uint8_t* data, std::size_t size);

inline constexpr int kMaxFuzzWidth = 16;
inline constexpr int kMaxFuzzHeight = 12;

}  // namespace dbfuzz

#endif
