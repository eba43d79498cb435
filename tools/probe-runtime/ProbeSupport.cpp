/*
 * Reads the settings that steer the probe libraries from environment variables and appends their
 * events to a shared file, which is opened and closed anew for each event. Without
 * STOVEL_PROBE_EVENTS no event is written.
 */
#include "ProbeSupport.h"

#include <windows.h>

#include <cstring>

#include "UniqueHandle.h"

namespace probe {

namespace {

// The longest value an environment variable can have, with its terminator.
constexpr DWORD maxVariableSize = 32767 + 1;

} // namespace

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
    std::wstring value(maxVariableSize, L'\0');
    // A variable that is set but empty also gives length 0. Clearing the error first keeps a stale
    // ERROR_ENVVAR_NOT_FOUND from making it look unset.
    SetLastError(0);
    const DWORD length = GetEnvironmentVariableW(name, value.data(), maxVariableSize);
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
        return std::nullopt;
    }
    value.resize(length < maxVariableSize ? length : 0);
    return value;
}

void appendEvent(const char* line) {
    // A static buffer keeps DllMain away from the heap.
    static wchar_t path[maxVariableSize];
    const DWORD length = GetEnvironmentVariableW(L"STOVEL_PROBE_EVENTS", path, maxVariableSize);
    if (length == 0 || length >= maxVariableSize) {
        return;
    }
    const OwnedHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return;
    }
    DWORD written = 0;
    WriteFile(file.get(), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
    WriteFile(file.get(), "\n", 1, &written, nullptr);
}

} // namespace probe
