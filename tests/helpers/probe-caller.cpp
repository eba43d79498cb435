// Calls the JLI_Launch of a runtime library as the launcher does and exits with its result:
//   probe-caller JLI_DLL_PATH ARG...
// The arguments reach JLI_Launch in the ANSI code page, with the launcher's fixed values.
// Like the launcher, it points the DLL search at the library's directory first.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Dll.h"
#include "FileUtils.h"
#include "JvmLauncherLib.h"
#include "tstrings.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fputs("usage: probe-caller JLI_DLL_PATH ARG...\n", stderr);
        return 2;
    }
    std::vector<std::string> arguments;
    for (int i = 2; i < argc; ++i) {
        arguments.push_back(tstrings::toAnsiCodePage(argv[i]));
    }
    std::vector<char*> jliArgv;
    for (std::string& argument : arguments) {
        jliArgv.push_back(argument.data());
    }
    jliArgv.push_back(nullptr);
    SetDllDirectoryW(FileUtils::dirname(argv[1]).c_str());
    const DllFunction<JLI_LaunchFunc> jliLaunch(Dll(argv[1]), L"JLI_Launch");
    return jliLaunch(static_cast<int>(arguments.size()), jliArgv.data(), 0, nullptr, 0, nullptr, "",
                     "", "java", "java", false, false, false, 0);
}
