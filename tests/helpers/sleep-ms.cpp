// Sleeps for the number of milliseconds given as its only argument, then exits with 0.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return 255;
    }
    Sleep(static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)));
    return 0;
}
