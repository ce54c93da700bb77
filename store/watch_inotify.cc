// Linux: inotify watches every directory the store's path goes through, as written and
// with its links resolved. The kernel queues an event before the call that renames or
// removes an entry returns, so one non-blocking read tells whether anything on the path
// changed since the watches were set; for the thread that armed the watch, a poll of the
// descriptor in an io_uring tells it without the read until an event comes.
#include "store/watch.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {
namespace store {
namespace {

constexpr std::uint32_t kEntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr std::uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

}  // namespace

Watch::~Watch() {
  ring_.close();
  if (fd_ >= 0) ::close(fd_);
}

// Each directory from the root down, with the name it leads to; the store directory
// itself with both hive names. Directories not there yet are not watched: the last one
// that is sees them made.
void Watch::arm(const std::string& directory) {
  ring_.close();  // its poll holds the old descriptor
  if (fd_ >= 0) ::close(fd_);
  entries_.clear();
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0 || directory.empty() || directory[0] != '/') return;
  char real[PATH_MAX];
  std::string paths[2] = {directory, realpath(directory.c_str(), real) != nullptr ? real : directory};
  for (const std::string& path : paths) {
    std::size_t at = 0;
    while (at != std::string::npos) {
      std::size_t next = path.find('/', at + 1);
      std::string dir = at == 0 ? "/" : path.substr(0, at);
      std::string name = path.substr(at + 1, next == std::string::npos ? next : next - at - 1);
      if (name.empty() && next != std::string::npos) {  // a doubled or trailing slash
        at = next;
        continue;
      }
      int wd = inotify_add_watch(fd_, dir.c_str(), kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      if (wd < 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) break;
        ::close(fd_);  // cannot tell: look every time
        fd_ = -1;
        return;
      }
      entries_.emplace_back(wd, name);
      at = next;
    }
    if (at == std::string::npos) {
      int wd = inotify_add_watch(fd_, path.c_str(), kEntryEvents | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
      if (wd >= 0) {
        entries_.emplace_back(wd, "user.db");
        entries_.emplace_back(wd, "machine.db");
      }
    }
  }
  ring_.poll(fd_);
}

bool Watch::changed() {
  if (fd_ < 0) return true;
  if (ring_.answersHere()) {
    if (!ring_.fired()) return false;
    if (readChanges()) return true;
    // Only names off the path changed (SQLite's own files beside the hives): poll again,
    // after the read, so that an event since is not missed.
    ring_.poll(fd_);
    return false;
  }
  // Asking how much is queued costs less than a read that finds nothing.
  int queued = 0;
  if (ioctl(fd_, FIONREAD, &queued) == 0 && queued == 0) return false;
  return readChanges();
}

// Reads what is queued, up to an event that changes what the path names.
bool Watch::readChanges() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n < 0) return errno != EAGAIN;
    if (n == 0) return true;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((e->mask & kSelfEvents) != 0) return true;
      if (e->len != 0) {
        for (const auto& entry : entries_) {
          if (entry.first == e->wd && std::strcmp(entry.second.c_str(), e->name) == 0) return true;
        }
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
}

}  // namespace store
}  // namespace platform
