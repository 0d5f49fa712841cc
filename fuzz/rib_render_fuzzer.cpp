// libFuzzer entry point of the rib_render target; the body is dbfuzz::renderRib.

#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return dbfuzz::renderRib(data, size);
}
