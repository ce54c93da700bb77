// Times a body in batches long enough for the clock to resolve it.
#pragma once

#include <chrono>
#include <cstdint>

namespace bench {

using Clock = std::chrono::steady_clock;

// The body gets a counter that keeps rising across calls, for cases that need a new
// name each time.
template <typename Body>
double nanosecondsPerCall(Body& body, std::uint64_t calls, std::uint64_t* counter) {
  const auto start = Clock::now();
  for (std::uint64_t i = 0; i < calls; ++i) body((*counter)++);
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
         static_cast<double>(calls);
}

// How many calls fill about targetMs, found by growing a trial batch.
template <typename Body>
std::uint64_t callsFor(Body& body, double targetMs, std::uint64_t* counter) {
  std::uint64_t calls = 1;
  for (;;) {
    const double ns = nanosecondsPerCall(body, calls, counter) * static_cast<double>(calls);
    if (ns >= targetMs * 1e5 || calls >= (1ull << 30)) {
      const double perCall = ns / static_cast<double>(calls);
      const double wanted = targetMs * 1e6 / (perCall > 0 ? perCall : 1);
      return wanted < 1 ? 1 : static_cast<std::uint64_t>(wanted);
    }
    calls *= 4;
  }
}

}  // namespace bench
