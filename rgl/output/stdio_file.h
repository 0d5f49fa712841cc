#ifndef RGL_OUTPUT_STDIO_FILE_H
#define RGL_OUTPUT_STDIO_FILE_H

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace rgl {

inline std::string systemReason(int err) {
    return err != 0 ? std::strerror(err) : "unknown error";
}

// Owns a stdio stream; closing it explicitly reports the failure, the destructor only cleans up.
class StdioFile {
  public:
    StdioFile(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
    ~StdioFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    StdioFile(const StdioFile&) = delete;
    StdioFile& operator=(const StdioFile&) = delete;

    std::FILE* get() const { return file_; }

    // Closes the stream; returns 0 or the errno of a failed flush or close.
    int close() {
        std::FILE* f = file_;
        file_ = nullptr;
        errno = 0;
        const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
        const int flushErr = errno;
        const bool closed = std::fclose(f) == 0;
        if (!flushed) return flushErr != 0 ? flushErr : EIO;
        if (!closed) return errno != 0 ? errno : EIO;
        return 0;
    }

  private:
    std::FILE* file_;
};

}  // namespace rgl

#endif
