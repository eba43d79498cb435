#pragma once

#include <stdexcept>
#include <string>

#include "ErrorHandling.h"
#include "tstrings.h"

struct HINSTANCE__;

// A failed Windows call: the message, the label, the error code and the system's
// description of it, composed once.
class SysError : public std::runtime_error {
public:
    SysError(const tstrings::TextBuilder& message, const void* failedFunction,
             unsigned long errorCode, const char* label = "System error");
};

// The text of a SysError: "<message>. <label> [<code>](<system error text>)".
std::string makeMessage(const std::string& message, const char* label, const void* failedFunction,
                        unsigned long errorCode);

// "system error <code> (<description>)".
tstring systemErrorText(unsigned long errorCode, HINSTANCE__* module);

// The description from the module's message table first, then the system's.
tstring systemErrorDescription(unsigned long errorCode, HINSTANCE__* module);

// The error to throw for a failed Windows call; read the last-error code right
// after the failure and pass it in.
LxError<SysError> makeSysError(const SourceLocation& location, const tstrings::TextBuilder& message,
                               const void* failedFunction, unsigned long errorCode);

template <typename Function>
const void* functionAddress(Function* function) {
    return reinterpret_cast<const void*>(function);
}

// The calling thread's last-error code (GetLastError).
unsigned long threadLastError();

// The error to throw for a Windows call that just failed: reads the thread's
// last-error code first, before composing the message can change it, then appends
// the message parts in order.
template <typename... MessageParts>
LxError<SysError> lastSysError(const SourceLocation& location, const void* failedFunction,
                               const MessageParts&... parts) {
    const unsigned long errorCode = threadLastError();
    tstrings::TextBuilder message;
    (message << ... << parts);
    return makeSysError(location, message, failedFunction, errorCode);
}
