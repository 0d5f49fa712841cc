#ifndef RGL_APP_FILE_WATCH_H
#define RGL_APP_FILE_WATCH_H

#include <chrono>
#include <string>

namespace rgl {

// Tells when a file is written or replaced (inotify on its folder, so that an editor that
// writes a new file and renames it over the old one is seen too). One thread waits on it;
// another may stop the wait.
class FileWatch {
  public:
    // Watches path; valid() is false, with the reason in error, when that cannot be done.
    FileWatch(const std::string& path, std::string& error);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    bool valid() const { return inotify_ >= 0; }
    // Blocks until the file changes (true) or stop() is called (false). Changes that follow
    // each other within settle count as one, so a file written in pieces is read once.
    bool waitForChange(std::chrono::milliseconds settle);
    // Makes waitForChange return false, now and from then on; safe from any thread.
    void stop();

  private:
    // Reads the pending events; returns whether one concerns the file.
    bool drain();

    std::string name_;  // the file's name within its folder
    int inotify_ = -1;
    int stopPipe_[2] = {-1, -1};
};

}  // namespace rgl

#endif
