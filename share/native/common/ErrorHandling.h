#pragma once

#include <stdexcept>
#include <string>

#include "SourceLocation.h"
#include "tstrings.h"

// What every error the launcher raises has: its message without the location.
class LxErrorBase {
public:
    virtual const char* plainMessage() const = 0;

protected:
    LxErrorBase() = default;
    LxErrorBase(const LxErrorBase&) = default;
    LxErrorBase& operator=(const LxErrorBase&) = default;
    ~LxErrorBase() = default;
};

// "<file>(<line>) at <function>(): " followed by the error's message.
std::string makeLocatedMessage(const std::exception& error, const SourceLocation& location);

// Joins a message and a detail with ". " (or " " after punctuation).
std::string chainMessages(const std::string& a, const std::string& b);

// The runtime library's text for the current errno, UTF-8; empty when there is none.
// Defined by the platform layer.
std::string lastRuntimeErrorText();

// Logs a caught error at ERROR, whatever the logger's level. The error's text is
// decoded from UTF-8 where it is well-formed; any other byte shows as the code unit
// of its value.
void reportCaughtError(const SourceLocation& location, const std::runtime_error& error);
void reportCaughtError(const SourceLocation& location);

// An error of type T raised by the launcher, with the place it was raised at.
template <typename T>
class LxError : public LxErrorBase, public T {
public:
    LxError(const T& error, const SourceLocation& location)
        : T(error), locatedMessage(makeLocatedMessage(error, location)) {}

    // Convenience constructors for errors of the launcher's own logic.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::runtime_error>>>
    LxError(const std::string& message, const SourceLocation& location)
        : LxError(std::runtime_error(message), location) {}

    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::runtime_error>>>
    LxError(const char* message, const SourceLocation& location)
        : LxError(std::runtime_error(message), location) {}

    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::runtime_error>>>
    LxError(const tstrings::TextBuilder& message, const SourceLocation& location)
        : LxError(std::runtime_error(message.str()), location) {}

    const char* plainMessage() const override { return T::what(); }
    const char* what() const noexcept override { return locatedMessage.c_str(); }

private:
    std::string locatedMessage;
};

using LxRuntimeError = LxError<std::runtime_error>;
