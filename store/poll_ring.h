// Linux: an io_uring holding one poll of a descriptor, so that whether the descriptor
// became readable is a load from memory the kernel shares, not a system call.
//
// The kernel takes note of the wake-up on the thread that asked for the poll before the
// call that made the descriptor readable returns (another process's rename, say),
// interrupts that thread if it runs, and writes the completion before the thread next
// returns from the kernel. So that thread sees it before anything it learns of that call
// afterwards; another thread may not, and asks the descriptor itself.
#pragma once

#include <cstddef>
#include <pthread.h>

namespace platform {
namespace store {

class PollRing {
 public:
  PollRing() = default;
  ~PollRing() { close(); }
  PollRing(const PollRing&) = delete;
  PollRing& operator=(const PollRing&) = delete;

  // Asks for one wake-up when fd is readable; false when the ring cannot (none on this
  // system, or forbidden), after which it is closed.
  bool poll(int fd);
  // Whether this thread may ask fired(): the ring is open and this thread asked.
  bool answersHere() const { return fd_ >= 0 && pthread_equal(pthread_self(), asker_); }
  // True when the wake-up may have come; its completion is taken, so that the next
  // poll() starts anew.
  bool fired();
  void close();

 private:
  bool open();

  int fd_ = -1;
  bool refused_ = false;
  pthread_t asker_{};
  void* rings_ = nullptr;  // the submission and completion rings, one mapping
  std::size_t ringsSize_ = 0;
  void* entries_ = nullptr;  // the submission entries
  std::size_t entriesSize_ = 0;
  unsigned* sqTail_ = nullptr;
  unsigned* sqMask_ = nullptr;
  unsigned* sqArray_ = nullptr;
  unsigned* cqHead_ = nullptr;
  unsigned* cqTail_ = nullptr;
  unsigned* cqMask_ = nullptr;
  void* cqes_ = nullptr;
};

}  // namespace store
}  // namespace platform
