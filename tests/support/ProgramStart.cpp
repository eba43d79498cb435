/*
 * Retries a program start that fails with one particular error, and finds the same error, number
 * 1359, in text that another program printed. The two functions share no state: one reads the last
 * error of its own call, the other searches output collected elsewhere.
 */
#include "ProgramStart.h"

#include <cstdio>

#include "tstrings.h"

namespace testsupport {

namespace {

constexpr int startAttempts = 5;
// Five starts have four pauses between them, so a lasting refusal costs about 0.8 seconds.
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
        // Returning straight from here keeps CreateProcessW's last error for the caller.
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == startAttempts) {
            return false;
        }
        std::fprintf(stderr,
                     "Wine refused to start %s with ERROR_INTERNAL_ERROR (1359); starting it "
                     "again (start %d of %d)\n",
                     tstrings::toUtf8(program ? program : commandLine).c_str(), attempt + 1,
                     startAttempts);
        std::fflush(stderr);
        Sleep(pauseBetweenAttemptsMs);
    }
}

bool reportsARefusedStart(const std::string& standardError) {
    return standardError.find("System error [1359]") != std::string::npos;
}

} // namespace testsupport
