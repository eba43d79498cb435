// Starts a program the way a double click on the desktop does, without standard error,
// and shows what its user would see: the caption and text of every message box the
// program (or a child of it, such as a launcher restarted in a job) shows, each closed
// with its OK button once read, then the exit code. The demonstration uses it under
// an X display. Usage: desktop-start.exe PROGRAM
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "UniqueHandle.h"

namespace {

std::string toUtf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(),
                        size, nullptr, nullptr);
    return bytes;
}

std::vector<DWORD> processAndChildren(DWORD id) {
    std::vector<DWORD> ids{id};
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID == id) {
            ids.push_back(entry.th32ProcessID);
        }
    }
    return ids;
}

struct Search {
    std::vector<DWORD> processIds;
    HWND found;
};

BOOL CALLBACK findMessageBox(HWND window, LPARAM param) {
    Search& search = *reinterpret_cast<Search*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (std::find(search.processIds.begin(), search.processIds.end(), owner) !=
            search.processIds.end() &&
        IsWindowVisible(window) && std::wstring(className) == L"#32770") {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

std::wstring windowText(HWND window) {
    std::wstring text(4096, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), 4096)));
    return text;
}

// The text of a message box is its static control with the id 0xFFFF.
std::wstring messageBoxText(HWND box) {
    std::wstring text(8192, L'\0');
    text.resize(GetDlgItemTextW(box, 0xFFFF, text.data(), 8192));
    return text;
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: desktop-start.exe PROGRAM\n");
        return 2;
    }
    std::wstring commandLine = L"\"" + std::wstring(argv[1]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = nullptr;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(argv[1], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "desktop-start: cannot start the program (error %lu)\n",
                     GetLastError());
        return 2;
    }
    const OwnedHandle thread(process.hThread);
    const OwnedHandle program(process.hProcess);
    for (int waited = 0; WaitForSingleObject(program.get(), 50) == WAIT_TIMEOUT;
         waited += 50) {
        Search search{processAndChildren(process.dwProcessId), nullptr};
        EnumWindows(findMessageBox, reinterpret_cast<LPARAM>(&search));
        if (search.found) {
            // The box may be shown before its text is set.
            Sleep(200);
            std::printf("A message box captioned \"%s\":\n\n%s\n\n",
                        toUtf8(windowText(search.found)).c_str(),
                        toUtf8(messageBoxText(search.found)).c_str());
            std::fflush(stdout);
            PostMessageW(search.found, WM_COMMAND, IDOK, 0);
            Sleep(200);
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
