#pragma once
#include <cstdint>

namespace platform {

// Milliseconds of a steady clock, wrapping at 2^32 like the tick count.
std::uint32_t TickCount();

}  // namespace platform
