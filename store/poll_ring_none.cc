// Where there is no io_uring there is no ring: the watch asks its descriptor each time.
#include "store/poll_ring.h"

namespace platform {
namespace store {

bool PollRing::open() { return false; }
bool PollRing::poll(int) { return false; }
bool PollRing::fired() { return true; }
void PollRing::close() {}

}  // namespace store
}  // namespace platform
