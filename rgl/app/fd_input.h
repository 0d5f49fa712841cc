#ifndef RGL_APP_FD_INPUT_H
#define RGL_APP_FD_INPUT_H

#include <cerrno>
#include <cstdio>
#include <istream>
#include <streambuf>

#include <fcntl.h>
#include <unistd.h>

namespace rgl {

// An input stream over a file descriptor whose reads return what has arrived: a block read of
// a pipe gives the bytes written so far instead of waiting for the block to fill (as stdio and
// filebuf do), so a frame is read, and shown, while the program writing the stream goes on.
// Seeking works on regular files, so the reader can tell how much is left.
class FdInput : public std::streambuf {
  public:
    // Takes fd and closes it at the end unless it is standard input.
    explicit FdInput(int fd) : fd_(fd) { setg(buf_, buf_, buf_); }
    ~FdInput() override {
        if (fd_ > STDIN_FILENO) ::close(fd_);
    }
    FdInput(const FdInput&) = delete;
    FdInput& operator=(const FdInput&) = delete;

    // The errno of a failed read, or 0.
    int error() const { return error_; }

  protected:
    int_type underflow() override {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        const ssize_t n = readSome(buf_, sizeof buf_);
        if (n <= 0) return traits_type::eof();
        setg(buf_, buf_, buf_ + n);
        return traits_type::to_int_type(*gptr());
    }

    std::streamsize xsgetn(char* out, std::streamsize n) override {
        if (n <= 0) return 0;
        if (gptr() < egptr()) {  // what is buffered first, and no more this time
            const std::streamsize k = std::min<std::streamsize>(n, egptr() - gptr());
            traits_type::copy(out, gptr(), std::size_t(k));
            gbump(int(k));
            return k;
        }
        const ssize_t got = readSome(out, std::size_t(n));
        return got > 0 ? got : 0;
    }

    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
        const int whence = dir == std::ios_base::beg ? SEEK_SET
                           : dir == std::ios_base::cur ? SEEK_CUR
                                                       : SEEK_END;
        // The kernel's position is past what is still buffered.
        if (dir == std::ios_base::cur) off -= egptr() - gptr();
        const off_t at = ::lseek(fd_, off_t(off), whence);
        if (at < 0) return pos_type(off_type(-1));
        setg(buf_, buf_, buf_);
        return pos_type(off_type(at));
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

  private:
    ssize_t readSome(char* out, std::size_t n) {
        ssize_t got;
        do {
            got = ::read(fd_, out, n);
        } while (got < 0 && errno == EINTR);
        if (got < 0) error_ = errno;
        return got;
    }

    int fd_;
    int error_ = 0;
    char buf_[4096];
};

}  // namespace rgl

#endif
