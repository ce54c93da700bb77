// Telling, as cheaply as the system allows, whether the store's path may name other files
// than it did: a hive or the store removed, renamed, or replaced by another moved over it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "store/poll_ring.h"

namespace platform {
namespace store {

class Watch {
 public:
  Watch() = default;
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Starts anew on what decides which files the hive paths of directory name. The
  // caller looks at the hives after this, so that nothing between is missed.
  void arm(const std::string& directory);
  // True when the hive paths may name other files than at arm(); always true where
  // the system cannot tell, so that the caller looks every time.
  bool changed();

 private:
  bool readChanges();

  int fd_ = -1;
  // Each watched directory with the entry in it that the path goes through.
  std::vector<std::pair<int, std::string>> entries_;
  // Tells the thread that armed the watch, without a system call, that fd_ has events.
  PollRing ring_;
};

}  // namespace store
}  // namespace platform
