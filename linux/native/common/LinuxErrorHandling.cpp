#include "ErrorHandling.h"

#include <cerrno>
#include <cstring>

std::string lastRuntimeErrorText() {
    const int error = errno;
    char buffer[1024] = {};
    // The GNU strerror_r, which returns the text (in buffer or a static one).
    const char* const text = strerror_r(error, buffer, sizeof buffer);
    return text ? std::string(text) : std::string();
}
