// writeTiff and writeExr (tiff_writer.h, exr_writer.h) by way of the file-format module, loaded
// the first time either is called (see formats/formats_module.h).

#include "output/exr_writer.h"
#include "output/formats/formats_module.h"
#include "output/tiff_writer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

namespace rgl {
namespace {

// The two entry points resolved from the module, plus the reason for a load failure. It is filled
// once inside formatsModule and only read after that.
struct FormatsModule {
    WriteFormatEntry tiff = nullptr;
    WriteFormatEntry exr = nullptr;
    std::string error;  // why it could not be loaded
};

// std::call_once runs the lookup on the first call only, and concurrent first callers wait for
// that one load. A failure recorded in error is kept, so later writes report it again without
// retrying.
const FormatsModule& formatsModule() {
    static FormatsModule module;
    static std::once_flag once;
    std::call_once(once, [] {
        // Beside the running program first, then where the build put it.
        std::string candidates[2];
        char exe[PATH_MAX];
        // readlink does not terminate the text, so the returned length n builds the string. When n
        // is 0 or less, the first candidate stays empty and is skipped below.
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            const std::string path(exe, std::size_t(n));
            // This keeps the directory with its trailing slash, so "/usr/bin/rgl" gives
            // "/usr/bin/rgl-formats.so".
            candidates[0] = path.substr(0, path.rfind('/') + 1) + kFormatsModuleName;
        }
        candidates[1] = std::string(RGL_FORMATS_MODULE_DIR) + "/" + kFormatsModuleName;
        for (const std::string& path : candidates) {
            // Only a candidate that exists is opened. If one exists but fails to load, the loop
            // returns with that error and does not try the next candidate.
            if (path.empty() || access(path.c_str(), F_OK) != 0) continue;
            // RTLD_NOW resolves every symbol at load time, so a missing dependency shows up here
            // rather than in the middle of a write.
            void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                module.error = std::string("cannot load the file-format module: ") + dlerror();
                return;
            }
            module.tiff = reinterpret_cast<WriteFormatEntry>(dlsym(handle, kWriteTiffEntry));
            module.exr = reinterpret_cast<WriteFormatEntry>(dlsym(handle, kWriteExrEntry));
            // callModule checks only the entry it needs. A module with just one entry point
            // therefore still serves that one.
            if (module.tiff == nullptr || module.exr == nullptr)
                module.error = path + " lacks its entry points";
            return;
        }
        module.error = std::string("the file-format module ") + kFormatsModuleName + " is missing";
    });
    return module;
}

// entry is a pointer to member that selects tiff or exr, so both public writers share this path.
bool callModule(WriteFormatEntry FormatsModule::*entry, const Raster& raster,
                const std::string& path, std::string& error) {
    const FormatsModule& module = formatsModule();
    const WriteFormatEntry write = module.*entry;
    if (write == nullptr) {
        error = path + ": cannot write: " + module.error;
        return false;
    }
    char text[512] = "";
    // The SampleType crosses the C boundary as an int, and callWriter casts it back.
    if (write(raster.width, raster.height, raster.channels.c_str(), int(raster.type), raster.data,
              path.c_str(), text, sizeof text) == 1)
        return true;
    // The text is taken as it comes, because callWriter already put the path in front of the
    // reason.
    error = text;
    return false;
}

}  // namespace

bool writeTiff(const Raster& raster, const std::string& path, std::string& error) {
    return callModule(&FormatsModule::tiff, raster, path, error);
}

bool writeExr(const Raster& raster, const std::string& path, std::string& error) {
    return callModule(&FormatsModule::exr, raster, path, error);
}

}  // namespace rgl
