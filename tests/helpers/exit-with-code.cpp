// Exits with the code given as its only argument, an unsigned decimal number.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return 255;
    }
    ExitProcess(static_cast<UINT>(std::wcstoul(argv[1], nullptr, 10)));
}
