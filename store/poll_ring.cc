#include "store/poll_ring.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace store {
namespace {

template <typename T>
T* at(void* base, std::uint32_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(base) + offset);
}

void* mapped(int fd, std::size_t size, unsigned long long offset) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, static_cast<off_t>(offset));
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

bool PollRing::open() {
  if (refused_) return false;
  io_uring_params params;
  std::memset(&params, 0, sizeof params);
  // No flags: the default has the kernel interrupt the asking thread to run the
  // completion, which the cooperative and deferred modes would hold back.
  int fd = static_cast<int>(syscall(__NR_io_uring_setup, 1, &params));
  if (fd < 0) {
    refused_ = true;  // not built in, turned off, or forbidden: it stays so
    return false;
  }
  fd_ = fd;
  if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0) {
    refused_ = true;
    close();
    return false;
  }
  ringsSize_ = std::max<std::size_t>(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                                     params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
  entriesSize_ = params.sq_entries * sizeof(io_uring_sqe);
  rings_ = mapped(fd_, ringsSize_, IORING_OFF_SQ_RING);
  entries_ = mapped(fd_, entriesSize_, IORING_OFF_SQES);
  if (rings_ == nullptr || entries_ == nullptr) {
    close();
    return false;
  }
  sqTail_ = at<unsigned>(rings_, params.sq_off.tail);
  sqMask_ = at<unsigned>(rings_, params.sq_off.ring_mask);
  sqArray_ = at<unsigned>(rings_, params.sq_off.array);
  cqHead_ = at<unsigned>(rings_, params.cq_off.head);
  cqTail_ = at<unsigned>(rings_, params.cq_off.tail);
  cqMask_ = at<unsigned>(rings_, params.cq_off.ring_mask);
  cqes_ = at<void>(rings_, params.cq_off.cqes);
  return true;
}

bool PollRing::poll(int fd) {
  if (fd_ < 0 && !open()) return false;
  const unsigned tail = *sqTail_;  // only this side moves it
  const unsigned index = tail & *sqMask_;
  io_uring_sqe* entry = static_cast<io_uring_sqe*>(entries_) + index;
  std::memset(entry, 0, sizeof *entry);
  entry->opcode = IORING_OP_POLL_ADD;
  entry->fd = fd;
  entry->poll32_events = POLLIN;
  sqArray_[index] = index;
  __atomic_store_n(sqTail_, tail + 1, __ATOMIC_RELEASE);
  long submitted;
  do {
    submitted = syscall(__NR_io_uring_enter, fd_, 1, 0, 0, nullptr, 0);
  } while (submitted < 0 && errno == EINTR);
  if (submitted != 1) {
    close();
    return false;
  }
  asker_ = pthread_self();
  return true;
}

bool PollRing::fired() {
  const unsigned head = *cqHead_;  // only this side moves it
  const unsigned tail = __atomic_load_n(cqTail_, __ATOMIC_ACQUIRE);
  if (head == tail) return false;
  bool failed = false;
  for (unsigned i = head; i != tail; ++i) {
    if ((static_cast<io_uring_cqe*>(cqes_) + (i & *cqMask_))->res < 0) failed = true;
  }
  __atomic_store_n(cqHead_, tail, __ATOMIC_RELEASE);
  // Refused, or cancelled when its thread ended: the ring is closed, and the next poll()
  // opens another.
  if (failed) close();
  return true;
}

void PollRing::close() {
  if (entries_ != nullptr) munmap(entries_, entriesSize_);
  if (rings_ != nullptr) munmap(rings_, ringsSize_);
  if (fd_ >= 0) ::close(fd_);  // ends the poll, and with it the ring's hold on its descriptor
  fd_ = -1;
  rings_ = entries_ = nullptr;
  asker_ = pthread_t{};
}

}  // namespace store
}  // namespace platform
