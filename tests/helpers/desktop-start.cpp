// Starts a program the way a double click on the desktop does, without standard error,
// and shows what its user would see: the caption and text of every message box the
// program (or a child of it, such as a launcher restarted in a job) shows, each closed
// with its OK button once read, then the exit code. The demonstration uses it under
// an X display. With --leave-open the first box stays open, for a picture of it: its
// text is printed once it is there, and the program is left to whoever closes the box.
// Usage: desktop-start.exe [--leave-open] PROGRAM
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DialogBoxes.h"
#include "ProgramStart.h"
#include "UniqueHandle.h"
#include "tstrings.h"

namespace {

constexpr DWORD pollIntervalMs = 50;
constexpr int endTimeoutMs = 60000;

void printBox(HWND box) {
    std::printf("A message box captioned \"%s\":\n\n%s\n\n",
                tstrings::toUtf8(testsupport::windowText(box)).c_str(),
                tstrings::toUtf8(testsupport::messageBoxText(box)).c_str());
    std::fflush(stdout);
}

// The box is shown before its text is set, and the text before it is drawn.
void waitUntilDrawn(HWND box) {
    while (testsupport::messageBoxText(box).empty()) {
        Sleep(pollIntervalMs);
    }
    // Answered only once the box's thread is back in its message loop, its paint done.
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    const bool leaveOpen = argc == 3 && std::wstring(argv[1]) == L"--leave-open";
    if (argc != 2 && !leaveOpen) {
        std::fprintf(stderr, "usage: desktop-start.exe [--leave-open] PROGRAM\n");
        return 2;
    }
    const wchar_t* program = argv[argc - 1];
    std::wstring commandLine = L"\"" + std::wstring(program) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = nullptr;
    PROCESS_INFORMATION process{};
    if (!testsupport::createProcess(program, commandLine.data(), TRUE, 0, nullptr, nullptr, startup,
                                    process)) {
        std::fprintf(stderr, "desktop-start: cannot start the program (error %lu)\n",
                     GetLastError());
        return 2;
    }
    const OwnedHandle thread(process.hThread);
    const OwnedHandle running(process.hProcess);
    bool shown = false;
    for (int waited = 0; WaitForSingleObject(running.get(), pollIntervalMs) == WAIT_TIMEOUT;
         waited += pollIntervalMs) {
        const std::vector<HWND> boxes =
            shown ? std::vector<HWND>{} : testsupport::dialogBoxesOf(process.dwProcessId);
        if (!boxes.empty()) {
            const HWND box = boxes.front();
            waitUntilDrawn(box);
            printBox(box);
            if (leaveOpen) {
                shown = true;
            } else {
                PostMessageW(box, WM_COMMAND, IDOK, 0);
                Sleep(200);
            }
        } else if (waited > endTimeoutMs && !shown) {
            std::fprintf(stderr, "desktop-start: the program did not end\n");
            TerminateProcess(running.get(), 1);
        }
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(running.get(), &exitCode);
    std::printf("Exit code: %lu\n", exitCode);
    return 0;
}
