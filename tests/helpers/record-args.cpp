// Writes its command line, split by CommandLineToArgvW, to the file named by the
// environment variable RECORD_ARGS_FILE: one element per line, each as its length in
// UTF-8 bytes, ":" and the UTF-8 bytes, so that blanks, quotes and empty elements
// are unambiguous. Argument 0 is included.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "UniqueHandle.h"

namespace {

std::string toUtf8(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return std::string();
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.pop_back();
    return bytes;
}

} // namespace

int wmain() {
    wchar_t fileName[MAX_PATH * 4];
    const DWORD n = GetEnvironmentVariableW(L"RECORD_ARGS_FILE", fileName, MAX_PATH * 4);
    if (n == 0 || n >= MAX_PATH * 4) {
        return 2;
    }
    int argc = 0;
    const UniqueLocalMemory<wchar_t*> argv(CommandLineToArgvW(GetCommandLineW(), &argc));
    if (!argv) {
        return 3;
    }
    std::string record;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = toUtf8(argv.get()[i]);
        record += std::to_string(arg.size()) + ":" + arg + "\n";
    }

    UniqueStream file(_wfopen(fileName, L"wb"));
    if (!file) {
        return 4;
    }
    const bool written = std::fwrite(record.data(), 1, record.size(), file.get()) == record.size();
    // Closing writes what the stream still buffers: its failure is a failed record.
    return std::fclose(file.release()) == 0 && written ? 0 : 5;
}
