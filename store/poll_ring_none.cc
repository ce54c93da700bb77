// Systems without io_uring have no ring, and their watch never asks for one: only the
// ring's destructor is reached.
#include "store/poll_ring.h"

namespace platform {
namespace store {

void PollRing::close() {}

}  // namespace store
}  // namespace platform
