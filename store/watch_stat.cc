// Where there is no notification of changes to names, the hives are looked at on
// every call.
#include "store/watch.h"

namespace platform {
namespace store {

Watch::~Watch() = default;

void Watch::arm(const std::string&) {}

bool Watch::changed() { return true; }

}  // namespace store
}  // namespace platform
