// A GUI program shaped like the launcher on recent Windows, where ucrtbase is in the
// process before the launcher does anything: loads ucrtbase, captures standard error,
// writes one line through each way a runtime writes there, and writes what the capture
// kept to the file named by its argument ("usable" instead when it was started with a
// standard error of its own).
#include <windows.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "StandardErrorCapture.h"
#include "UniqueHandle.h"
#include "tstrings.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    int argc = 0;
    const UniqueLocalMemory<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (argc != 2) {
        return 2;
    }
    const HMODULE ucrt = LoadLibraryW(L"ucrtbase.dll");
    using Write = int (*)(int, const void*, unsigned);
    const auto ucrtWrite =
        reinterpret_cast<Write>(reinterpret_cast<void*>(GetProcAddress(ucrt, "_write")));
    if (!ucrtWrite) {
        return 3;
    }

    std::string kept = "usable";
    if (!hasUsableStandardError()) {
        const StandardErrorCapture* const capture = StandardErrorCapture::start();
        if (!capture) {
            return 5;
        }
        const std::string handleLine = "through the handle\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), handleLine.data(),
                  static_cast<DWORD>(handleLine.size()), &written, nullptr);
        std::fprintf(stderr, "through msvcrt's stream\n");
        _write(2, "through msvcrt's descriptor 2\n", 30);
        ucrtWrite(2, "through ucrtbase's descriptor 2\n", 32);
        kept = tstrings::toUtf8(capture->lastLines());
    }
    const OwnedHandle file(CreateFileW(argv.get()[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && WriteFile(file.get(), kept.data(), static_cast<DWORD>(kept.size()), &written,
                             nullptr)
               ? 0
               : 4;
}
