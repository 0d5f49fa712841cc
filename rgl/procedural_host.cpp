// rgl-procedural-host LIBRARY: runs the library of a Procedural "DynamicLoad" for rgl, in a
// process of its own, so that a library that crashes or hangs costs only its own geometry.
// It speaks the RunProgram protocol on its standard input and output: for each line
// "detail parameters" it calls the library's ConvertParameters(parameters), Subdivide(data,
// detail) and Free(data), and writes the Ri calls Subdivide made as RIB (through libribout,
// whose entry points this program exports to the library), then the byte 0xFF.

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "ri.h"

namespace {

using Convert = RtPointer (*)(char*);
using Subdivide = RtVoid (*)(RtPointer, RtFloat);
using Free = RtVoid (*)(RtPointer);

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The RIB of one Subdivide call: libribout writes a whole stream to standard output, which is
// pointed at a memory file for the call; the world block the calls need is cut off again.
std::string subdivide(Convert convert, Subdivide subdivideFn, Free freeFn, std::string params,
                      float detail) {
    const int mem = ::memfd_create("rib", MFD_CLOEXEC);
    const int out = ::dup(STDOUT_FILENO);
    if (mem < 0 || out < 0) return {};
    std::fflush(stdout);
    ::dup2(mem, STDOUT_FILENO);
    RiBegin(RI_NULL);
    RiWorldBegin();
    RtPointer data = convert(params.data());
    subdivideFn(data, detail);
    if (freeFn) freeFn(data);
    RiWorldEnd();
    RiEnd();
    std::fflush(stdout);
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    std::string rib;
    const off_t size = ::lseek(mem, 0, SEEK_END);
    if (size > 0) {
        rib.resize(static_cast<std::size_t>(size));
        if (::pread(mem, rib.data(), rib.size(), 0) != size) rib.clear();
    }
    ::close(mem);
    const std::size_t begin = rib.find("WorldBegin\n");
    const std::size_t end = rib.rfind("WorldEnd");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    return rib.substr(begin + 11, end - begin - 11);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: rgl-procedural-host LIBRARY (rgl starts it for Procedural "
                     "\"DynamicLoad\")\n";
        return 2;
    }
    void* library = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::cerr << "rgl-procedural-host: " << ::dlerror() << "\n";
        return 1;
    }
    const auto convert = reinterpret_cast<Convert>(::dlsym(library, "ConvertParameters"));
    const auto subdivideFn = reinterpret_cast<Subdivide>(::dlsym(library, "Subdivide"));
    const auto freeFn = reinterpret_cast<Free>(::dlsym(library, "Free"));
    if (!convert || !subdivideFn) {
        std::cerr << "rgl-procedural-host: " << argv[1]
                  << " does not export ConvertParameters and Subdivide (with C linkage)\n";
        return 1;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::size_t blank = line.find(' ');
        const float detail = std::strtof(line.c_str(), nullptr);
        const std::string params = blank == std::string::npos ? "" : line.substr(blank + 1);
        const std::string rib = subdivide(convert, subdivideFn, freeFn, params, detail);
        if (!writeAll(STDOUT_FILENO, rib.data(), rib.size()) || !writeAll(STDOUT_FILENO, "\377", 1))
            return 1;
    }
    return 0;
}
