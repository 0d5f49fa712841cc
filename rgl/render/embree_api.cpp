/*
 * Opens the Embree library at run time, once per process, and fills one shared table of its calls.
 * If the library won't open or any call is missing, the table is withheld and the stored reason is
 * handed back on every request.
 */
#include "render/embree_api.h"

#include <dlfcn.h>

#include <mutex>

namespace rgl {

namespace {

// A fixed library name: nothing in a stream chooses what is loaded.
constexpr const char* kLibrary = "libembree3.so.3";

}  // namespace

const EmbreeApi* embreeApi(std::string& error) {
    static EmbreeApi api;
    static std::string failure;
    static bool loaded = false;
    static std::once_flag once;
    // call_once makes concurrent first callers wait for the single load.
    std::call_once(once, [] {
        void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            failure = std::string("cannot load ") + kLibrary + ": " + (why ? why : "unknown error");
            return;
        }
        bool complete = true;
#define RGL_EMBREE_RESOLVE(name)                                                            \
    api.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                  \
    if (!api.name) {                                                                        \
        complete = false;                                                                   \
        failure = std::string(kLibrary) + " lacks " #name;                                  \
    }
        // Each missing symbol overwrites failure, so the message names the last one missing.
        RGL_EMBREE_CALLS(RGL_EMBREE_RESOLVE)
#undef RGL_EMBREE_RESOLVE
        loaded = complete;  // the library stays loaded for the life of the process
    });
    // error is written only on failure.
    if (!loaded) {
        error = failure;
        return nullptr;
    }
    return &api;
}

}  // namespace rgl
