// Checks the headers of executables as Windows maps them (testsupport::PeImage's
// layoutFaults), for the test scripts, whose branded copies the image tool makes
// outside a test program: prints each fault with the file's name. Exits with 0 when
// every file is well laid out, 1 when one is not, 2 when one is no 64-bit PE file or
// cannot be read. Usage: pe-layout.exe FILE...
#include <windows.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "PeImage.h"
#include "tstrings.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: pe-layout.exe FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string name = tstrings::toUtf8(argv[i]);
        try {
            for (const std::string& fault : testsupport::PeImage::ofFile(argv[i]).layoutFaults()) {
                std::printf("%s: %s\n", name.c_str(), fault.c_str());
                status = status == 0 ? 1 : status;
            }
        } catch (const std::runtime_error& e) {
            std::printf("%s: %s\n", name.c_str(), e.what());
            status = 2;
        }
    }
    return status;
}
