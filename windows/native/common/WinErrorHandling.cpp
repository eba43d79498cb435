/*
 * Turns Windows error codes into readable text and into exceptions that carry it. makeSysError
 * builds a SysError, whose constructor has makeMessage compose the whole text at once. That text
 * takes its description from systemErrorDescription, which asks the failed function's module as
 * well as the system. Callers must read the error code right after the failing call, because the
 * lookups here make Windows calls of their own.
 */
#include "WinErrorHandling.h"

#include <windows.h>

#include <cerrno>
#include <utility>

#include "Log.h"
#include "UniqueHandle.h"

namespace {

using SystemText = UniqueLocalMemory<wchar_t>;

// Returns an empty owner when no text is found. The system allocates the text, and the owner frees
// it with LocalFree.
SystemText formatSystemMessage(DWORD errorCode, HMODULE module) {
    DWORD flags =
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    if (module) {
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
    SystemText text;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is where the address of
    // the text goes.
    const DWORD n = FormatMessageW(flags, module, errorCode, 0,
                                   reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
    // The explicit move is needed: a conditional expression does not move a local variable by
    // itself.
    return n == 0 ? SystemText() : std::move(text);
}

// Control characters become blanks; trailing blanks and dots go, but never the
// first character.
tstring cleanDescription(const wchar_t* text) {
    // System messages usually end in a full stop and a line break: "Access is denied.\r\n" first
    // gets two blanks for the break, then loses them and the dot, giving "Access is denied".
    tstring description = text;
    for (wchar_t& c : description) {
        if (c < 0x20) {
            c = L' ';
        }
    }
    while (description.size() > 1 && (description.back() <= 0x20 || description.back() == L'.')) {
        description.pop_back();
    }
    return description;
}

// The reference count stays unchanged, so the caller must not free the handle.
HMODULE moduleContaining(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
        return nullptr;
    }
    return module;
}

} // namespace

tstring systemErrorDescription(unsigned long errorCode, HINSTANCE__* module) {
    SystemText text = formatSystemMessage(errorCode, module);
    // A lookup that fails with the module is repeated with the system's table alone.
    if (!text && module) {
        text = formatSystemMessage(errorCode, nullptr);
    }
    if (!text) {
        return L"No description available";
    }
    return cleanDescription(text.get());
}

tstring systemErrorText(unsigned long errorCode, HINSTANCE__* module) {
    return (tstrings::TextBuilder() << L"system error " << errorCode << L" ("
                                    << systemErrorDescription(errorCode, module) << L")")
        .tstr();
}

// Without a failed function only the system's table is asked. Code 5 with the label "System error"
// adds "System error [5](system error 5 (Access is denied))". When no module contains the address,
// the part ends after "[5]".
std::string makeMessage(const std::string& message, const char* label, const void* failedFunction,
                        unsigned long errorCode) {
    tstrings::TextBuilder part;
    part << (label ? label : "Some error") << L" [" << errorCode << L"]";
    HMODULE module = nullptr;
    if (failedFunction) {
        module = moduleContaining(failedFunction);
        if (!module) {
            logWarning(THIS_LOCATION, L"GetModuleHandleEx() failed for ",
                       (tstrings::TextBuilder() << failedFunction).tstr(), L" address.");
            return chainMessages(message, part.str());
        }
    }
    part << L"(" << systemErrorText(errorCode, module) << L")";
    return chainMessages(message, part.str());
}

SysError::SysError(const tstrings::TextBuilder& message, const void* failedFunction,
                   unsigned long errorCode, const char* label)
    : std::runtime_error(makeMessage(message.str(), label, failedFunction, errorCode)) {}

LxError<SysError> makeSysError(const SourceLocation& location, const tstrings::TextBuilder& message,
                               const void* failedFunction, unsigned long errorCode) {
    return LxError<SysError>(SysError(message, failedFunction, errorCode), location);
}

unsigned long threadLastError() {
    return GetLastError();
}

std::string lastRuntimeErrorText() {
    // Copied first, since later runtime calls may change errno.
    const int error = errno;
    wchar_t buffer[2048] = {};
    if (_wcserror_s(buffer, sizeof buffer / sizeof buffer[0], error) != 0) {
        return std::string();
    }
    return tstrings::toUtf8(buffer);
}
