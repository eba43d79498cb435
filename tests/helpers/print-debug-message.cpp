// Writes debug lines of the launch data library side, for tests of their output.
//   print-debug-message message FILE...      one message per source file name, lines 10, 11 ...
//   print-debug-message launch NAME VALUE... starts a fake runtime with a block holding
//                                            these variables; it writes "JLI_Launch called"
#include <cstdio>
#include <string>
#include <vector>

#include "JvmLauncherLib.h"
#include "tstrings.h"

namespace {

int fakeJliLaunch(int, char**, int, const char**, int, const char**, const char*, const char*,
                  const char*, const char*, char, char, char, int) {
    std::fputs("JLI_Launch called\n", stderr);
    return 0;
}

int printMessages(const std::vector<std::wstring>& sourceFiles) {
    for (std::size_t i = 0; i < sourceFiles.size(); ++i) {
        printDebugMessage(tstrings::toUtf8(sourceFiles[i]).c_str(), static_cast<int>(10 + i),
                          "message %d [%s]", static_cast<int>(i), "text");
    }
    return 0;
}

int launch(std::vector<std::wstring> namesAndValues) {
    std::string program = "Z:\\img\\Demo.exe";
    std::string option = "-Dx=a b";
    std::vector<char*> argv{program.data(), option.data(), nullptr};
    std::vector<wchar_t*> names;
    std::vector<wchar_t*> values;
    for (std::size_t i = 0; i + 1 < namesAndValues.size(); i += 2) {
        names.push_back(namesAndValues[i].data());
        values.push_back(namesAndValues[i + 1].data());
    }
    const JvmlLauncherData block{"Z:\\img\\runtime\\bin\\jli.dll",
                                 2,
                                 static_cast<std::int32_t>(names.size()),
                                 argv.data(),
                                 names.data(),
                                 values.data()};
    return startJvmWithLaunchData(&block, fakeJliLaunch);
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    const std::vector<std::wstring> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == L"message") {
        return printMessages({args.begin() + 1, args.end()});
    }
    if (!args.empty() && args[0] == L"launch") {
        return launch({args.begin() + 1, args.end()});
    }
    std::fputs("usage: print-debug-message message FILE... | launch NAME VALUE...\n", stderr);
    return 2;
}
