#include "ProgramStart.h"

namespace testsupport {

namespace {

constexpr int startAttempts = 5;
constexpr DWORD pauseBetweenAttemptsMs = 200;

} // namespace

bool createProcess(const wchar_t* program, wchar_t* commandLine, BOOL inheritHandles,
                   DWORD creationFlags, void* environment, const wchar_t* workingDirectory,
                   STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(program, commandLine, nullptr, nullptr, inheritHandles, creationFlags,
                           environment, workingDirectory, &startup, &process)) {
            return true;
        }
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == startAttempts) {
            return false;
        }
        Sleep(pauseBetweenAttemptsMs);
    }
}

} // namespace testsupport
