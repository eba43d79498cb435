// The floor of a launch, for the startup benchmark: the least any launcher of the
// bench image must do. It points the DLL search at runtime\bin beside its own
// executable (the runtime's libraries import others from there), loads jli.dll and
// calls JLI_Launch once with a fixed argument vector that has as many elements as
// the launcher's for the bench image (tools/bench.sh writes that image's
// configuration), and with the same fixed trailing arguments. It reads no
// configuration, expands nothing and never restarts.
//
// Built twice: bare, and with STOVEL_FLOOR_USER32 making the one USER32 call every
// launcher start makes (AllowSetForegroundWindow), since loading USER32 alone costs
// a large part of a start under Wine.
#include <windows.h>

#include <string>
#include <vector>

#include "JvmLauncherLib.h"
#include "UniqueHandle.h"

namespace {

std::wstring executablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::wstring();
        }
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string toAnsiCodePage(const std::wstring& text) {
    const int length = static_cast<int>(text.size());
    const int size =
        WideCharToMultiByte(CP_ACP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), length, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
#ifdef STOVEL_FLOOR_USER32
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    const std::wstring executable = executablePath();
    const std::wstring rootDir = executable.substr(0, executable.find_last_of(L"\\/"));
    const std::wstring runtimeBin = rootDir + L"\\runtime\\bin";
    SetDllDirectoryW(runtimeBin.c_str());
    const UniqueModule jli(LoadLibraryW((runtimeBin + L"\\jli.dll").c_str()));
    if (!jli) {
        return 1;
    }
    // Through void*: a FARPROC does not convert to another function type directly.
    const auto jliLaunch = reinterpret_cast<JLI_LaunchFunc>(
        reinterpret_cast<void*>(GetProcAddress(jli.get(), "JLI_Launch")));
    if (!jliLaunch) {
        return 1;
    }

    // The launcher's vector for the bench image, with the macros already expanded.
    const std::string program = toAnsiCodePage(executable);
    const std::string appDir = toAnsiCodePage(rootDir) + "\\app";
    std::vector<std::string> arguments = {
        program,
        "-classpath",
        appDir + "\\bench.jar;" + appDir + "\\lib\\util.jar",
        "-Xmx64m",
        "-Dbench.home=" + toAnsiCodePage(rootDir),
        "-Dstovel.app-path=" + program,
        "org.example.bench.Main",
    };
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);

    const int result = jliLaunch(static_cast<int>(arguments.size()), argv.data(), 0, nullptr, 0,
                                 nullptr, "", "", "java", "java", false, false, false, 0);
    return result == 0 ? 0 : 1;
}
