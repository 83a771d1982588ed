#pragma once
#include <stdexcept>
#include <string>

namespace platform {

// Every failure of the platform layer that a caller may want to log.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace platform
