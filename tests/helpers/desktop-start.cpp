// Starts a program the way a double click on the desktop does, without standard error,
// and shows what its user would see: the caption and text of every message box the
// program (or a child of it, such as a launcher restarted in a job) shows, each closed
// with its OK button once read, then the exit code. The demonstration uses it under
// an X display. With --leave-open the first box stays open, for a picture of it: its
// text is printed once it is drawn, and the program is left to whoever closes the box.
// Usage: desktop-start.exe [--leave-open] PROGRAM
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "DialogBoxes.h"
#include "ProgramStart.h"
#include "UniqueHandle.h"
#include "tstrings.h"

int wmain(int argc, wchar_t* argv[]) {
    const bool leaveOpen = argc == 3 && std::wstring(argv[1]) == L"--leave-open";
    if (argc != 2 && !leaveOpen) {
        std::fprintf(stderr, "usage: desktop-start.exe [--leave-open] PROGRAM\n");
        return 2;
    }
    const wchar_t* const programPath = argv[argc - 1];
    std::wstring commandLine = L"\"" + std::wstring(programPath) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = nullptr;
    PROCESS_INFORMATION process{};
    if (!testsupport::createProcess(programPath, commandLine.data(), TRUE, 0, nullptr, nullptr,
                                    startup, process)) {
        std::fprintf(stderr, "desktop-start: cannot start the program (error %lu)\n",
                     GetLastError());
        return 2;
    }
    const OwnedHandle thread(process.hThread);
    const OwnedHandle program(process.hProcess);
    const auto running = [&program] {
        return WaitForSingleObject(program.get(), 50) == WAIT_TIMEOUT;
    };
    for (int waited = 0; running(); waited += 50) {
        const std::vector<HWND> boxes = testsupport::dialogBoxesOf(process.dwProcessId);
        // The box may be shown before its text is set: it is read once it has some.
        const tstring text = boxes.empty() ? tstring() : testsupport::messageBoxText(boxes.front());
        if (!text.empty()) {
            const HWND box = boxes.front();
            if (leaveOpen) {
                // Answered once the box's thread is back in its message loop, its paint done.
                DWORD_PTR ignored = 0;
                SendMessageTimeoutW(box, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &ignored);
            }
            std::printf("A message box captioned \"%s\":\n\n%s\n\n",
                        tstrings::toUtf8(testsupport::windowText(box)).c_str(),
                        tstrings::toUtf8(text).c_str());
            std::fflush(stdout);
            if (leaveOpen) {
                WaitForSingleObject(program.get(), INFINITE);
                break;
            }
            PostMessageW(box, WM_COMMAND, IDOK, 0);
            // Read once: the next box is looked for when this one is gone.
            while (IsWindow(box) && IsWindowVisible(box) && running()) {
            }
        } else if (waited > 60000) {
            std::fprintf(stderr, "desktop-start: the program did not end\n");
            TerminateProcess(program.get(), 1);
        }
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(program.get(), &exitCode);
    std::printf("Exit code: %lu\n", exitCode);
    return 0;
}
