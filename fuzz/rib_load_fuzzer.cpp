// libFuzzer entry point of the rib_load target; the body is dbfuzz::loadRib.

#include <cstddef>
#include <cstdint>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return dbfuzz::loadRib(data, size);
}
