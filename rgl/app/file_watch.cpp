/*
 * Watches a file's folder with inotify for files closed after writing, files moved in and
 * attribute changes, and picks out the events that carry the file's name. A non-blocking pipe lets
 * another thread end a wait: stop() writes to it and the poll watches its read end. waitForChange
 * blocks until an event names the file, then keeps polling until settle passes with no new events.
 */
#include "app/file_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace rgl {

FileWatch::FileWatch(const std::string& path, std::string& error) {
    const std::filesystem::path file(path);
    name_ = file.filename().string();
    // A bare name such as "scene.rib" watches the current folder.
    const std::string dir = file.has_parent_path() ? file.parent_path().string() : ".";
    if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("cannot watch ") + path + ": " + std::strerror(errno);
        return;
    }
    inotify_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotify_ < 0 ||
        ::inotify_add_watch(inotify_, dir.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        error = std::string("cannot watch ") + path + ": " + std::strerror(errno);
        if (inotify_ >= 0) ::close(inotify_);
        inotify_ = -1;
    }
}

FileWatch::~FileWatch() {
    if (inotify_ >= 0) ::close(inotify_);
    for (int fd : stopPipe_)
        if (fd >= 0) ::close(fd);
}

void FileWatch::stop() {
    const char byte = 1;
    // The byte is never read, so the read end stays readable and every later wait returns false at
    // once.
    [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], &byte, 1);
}

bool FileWatch::drain() {
    alignas(inotify_event) char buffer[4096];
    bool ours = false;
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) return ours;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events about the folder itself have len 0 and are skipped. Each record is followed
            // by len bytes of name, hence the stride.
            if (event->len > 0 && name_ == event->name) ours = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
}

bool FileWatch::waitForChange(std::chrono::milliseconds settle) {
    if (!valid()) return false;
    bool changed = false;
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        // Once a change is seen, wait only for the file to settle.
        const int ready = ::poll(fds, 2, changed ? int(settle.count()) : -1);
        if (ready < 0 && errno == EINTR) continue;
        // The stop pipe is checked before any inotify result, so a stop wins even when a change is
        // pending.
        if (ready < 0 || fds[1].revents != 0) return false;
        if (ready == 0) return true;  // settled
        // Events for other files do not count as a change, but once one has been seen they still
        // restart the settle wait.
        if (drain()) changed = true;
    }
}

}  // namespace rgl
