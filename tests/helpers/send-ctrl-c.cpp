// Presses Ctrl+C on a program's console: opens a console of its own, starts the program
// on it with this helper's standard handles, waits until the probe runtime's events file
// says that the application waits for a console event, generates Ctrl+C for every
// process on the console and exits with the program's exit code.
// Usage: send-ctrl-c EVENTS_FILE PROGRAM [ARGS...]
// Exit codes of its own: 250 bad usage, 251 no console, 252 the program did not start,
// 253 it ended before it waited, 254 no Ctrl+C could be generated.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "Executor.h"
#include "ProgramStart.h"

namespace {

constexpr DWORD pollIntervalMs = 20;
constexpr DWORD readyTimeoutMs = 20000;
constexpr DWORD exitTimeoutMs = 20000;

// This helper stays alive through the Ctrl+C it sends. A handler routine, not the
// ignore flag of SetConsoleCtrlHandler(NULL, TRUE), since the program started later
// would inherit the flag.
BOOL WINAPI ignoreInterrupt(DWORD event) {
    return event == CTRL_C_EVENT ? TRUE : FALSE;
}

bool waitsForConsoleEvent(const wchar_t* eventsFile) {
    std::ifstream events(eventsFile);
    for (std::string line; std::getline(events, line);) {
        if (line == "waiting for a console event") {
            return true;
        }
    }
    return false;
}

int fail(int code, const char* what) {
    std::fprintf(stderr, "send-ctrl-c: %s (error %lu)\n", what, GetLastError());
    return code;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return fail(250, "usage: send-ctrl-c EVENTS_FILE PROGRAM [ARGS...]");
    }
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    // A program started with redirected streams has no console that takes control
    // events under Wine; a console of its own does.
    FreeConsole();
    if (!AllocConsole()) {
        return fail(251, "AllocConsole failed");
    }
    SetConsoleCtrlHandler(ignoreInterrupt, TRUE);

    std::wstring commandLine = Executor::quoteArgument(argv[2]);
    for (int i = 3; i < argc; ++i) {
        commandLine += L" " + Executor::quoteArgument(argv[i]);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    PROCESS_INFORMATION started{};
    if (!testsupport::createProcess(argv[2], commandLine.data(), TRUE, 0, nullptr, nullptr, startup,
                                    started)) {
        return fail(252, "CreateProcessW failed");
    }
    const OwnedHandle thread(started.hThread);
    const OwnedHandle process(started.hProcess);

    for (DWORD waited = 0; !waitsForConsoleEvent(argv[1]); waited += pollIntervalMs) {
        if (waited >= readyTimeoutMs ||
            WaitForSingleObject(process.get(), pollIntervalMs) != WAIT_TIMEOUT) {
            TerminateProcess(process.get(), 0xDEAD);
            return fail(253, "the program did not wait for a console event");
        }
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        TerminateProcess(process.get(), 0xDEAD);
        return fail(254, "GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) failed");
    }
    if (WaitForSingleObject(process.get(), exitTimeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 0xDEAD);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    return static_cast<int>(exitCode);
}
