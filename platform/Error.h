#pragma once
#include <QString>
#include <stdexcept>
#include <string>

namespace platform {

// Every failure of the platform layer that a caller may want to log.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Fills *error where the caller asked for the reason.
inline void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

}  // namespace platform
