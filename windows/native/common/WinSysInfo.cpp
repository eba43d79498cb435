#include "SysInfo.h"

#include <windows.h>

#include "Dll.h"
#include "FileUtils.h"
#include "UniqueHandle.h"
#include "WinErrorHandling.h"

namespace {

using CommandLineToArgvWFunction = LPWSTR*(WINAPI*)(LPCWSTR, int*);

// Whether the command line holds anything after the program name but blanks and tabs.
// CommandLineToArgvW ends the program name at the closing double quote of a quoted
// name, else at the first blank or tab. A line with any other control character is
// left to it.
bool hasArgumentsAfterProgramName(const tstring& commandLine) {
    for (const wchar_t c : commandLine) {
        if (c < 0x20 && c != L'\t') {
            return true;
        }
    }
    const std::size_t nameEnd = !commandLine.empty() && commandLine[0] == L'"'
                                    ? commandLine.find(L'"', 1)
                                    : commandLine.find_first_of(L" \t");
    return nameEnd != tstring::npos &&
           commandLine.find_first_not_of(L" \t", nameEnd + 1) != tstring::npos;
}

tstring getModulePath(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    // The path was cut while it fills the whole buffer.
    while (n >= buffer.size()) {
        buffer.resize(buffer.size() * 2);
        n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    }
    if (n == 0) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetModuleFileNameW),
                           L"GetModuleFileName failed");
    }
    buffer.resize(n);
    return buffer;
}

tstring getSystemDirImpl(UINT(WINAPI* systemFunction)(LPWSTR, UINT), const char* label) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        const UINT n = systemFunction(buffer.data(), static_cast<UINT>(buffer.size()));
        if (n == 0) {
            throw lastSysError(THIS_LOCATION, functionAddress(systemFunction), label, L" failed");
        }
        if (n < buffer.size()) {
            buffer.resize(n);
            return FileUtils::stripTrailingSeparators(buffer);
        }
        buffer.assign(n + 1, L'\0');
    }
    throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"Unexpected reply from " << label,
                                      THIS_LOCATION);
}

// Reads a variable; with a flag, a variable that is not set or cannot be read sets
// the flag instead of raising.
tstring getEnvVariableImpl(const tstring& name, bool* errorFlag) {
    const auto fail = [&](const tstrings::TextBuilder& message, DWORD error) {
        if (!errorFlag) {
            throw makeSysError(THIS_LOCATION, message, functionAddress(&GetEnvironmentVariableW),
                               error);
        }
        *errorFlag = true;
        return tstring();
    };

    std::wstring buffer(10, L'\0');
    SetLastError(0);
    const DWORD n =
        GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    const DWORD error = GetLastError();
    if (error == ERROR_ENVVAR_NOT_FOUND) {
        return fail(tstrings::TextBuilder()
                        << L"GetEnvironmentVariable(" << name << L") failed. Variable not set",
                    error);
    }
    if (n > buffer.size()) {
        // The reply is the size needed, terminator included.
        buffer.assign(n, L'\0');
        SetLastError(0);
        GetEnvironmentVariableW(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        const DWORD secondError = GetLastError();
        if (secondError != 0) {
            return fail(tstrings::TextBuilder()
                            << L"GetEnvironmentVariable(" << name << L") failed",
                        secondError);
        }
    }
    if (errorFlag) {
        *errorFlag = false;
    }
    return buffer.c_str();
}

} // namespace

namespace SysInfo {

// SHELL32 is loaded only to split a command line with arguments: under Wine, loading
// it costs a tenth of a start, and a start without arguments needs none.
tstring_list getCommandArgs(ProgramName programName) {
    const tstring commandLine = GetCommandLineW();
    if (programName == ProgramName::LeaveOut && !hasArgumentsAfterProgramName(commandLine)) {
        return tstring_list();
    }
    const Dll shell32(L"shell32.dll", Dll::SystemDirTag());
    const CommandLineToArgvWFunction commandLineToArgvW =
        DllFunction<CommandLineToArgvWFunction>(shell32, L"CommandLineToArgvW");
    int argc = 0;
    const UniqueLocalMemory<LPWSTR> argv(commandLineToArgvW(commandLine.c_str(), &argc));
    if (!argv) {
        throw lastSysError(THIS_LOCATION, functionAddress(commandLineToArgvW),
                           L"CommandLineToArgvW failed");
    }
    tstring_list args;
    for (int i = programName == ProgramName::LeaveOut ? 1 : 0; i < argc; ++i) {
        args.push_back(argv.get()[i]);
    }
    return args;
}

std::vector<std::size_t> getCommandArgsNotText(ProgramName programName) {
    const tstring_list args = getCommandArgs(programName);
    std::vector<std::size_t> positions;
    for (std::size_t index = 0; index < args.size(); ++index) {
        const tstring& arg = args[index];
        for (std::size_t i = 0; i < arg.size(); ++i) {
            const bool high = arg[i] >= 0xD800 && arg[i] <= 0xDBFF;
            const bool low = arg[i] >= 0xDC00 && arg[i] <= 0xDFFF;
            if (high && i + 1 < arg.size() && arg[i + 1] >= 0xDC00 && arg[i + 1] <= 0xDFFF) {
                ++i;
            } else if (high || low) {
                positions.push_back(index);
                break;
            }
        }
    }
    return positions;
}

HINSTANCE__* getCurrentModuleHandle() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&getCurrentModuleHandle), &module)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetModuleHandleExW),
                           L"GetModuleHandleExW failed");
    }
    return module;
}

tstring getCurrentModulePath() {
    return getModulePath(getCurrentModuleHandle());
}

tstring getExecutablePath() {
    return FileUtils::toAbsolutePath(getModulePath(nullptr));
}

tstring getSystemDirectory() {
    return getSystemDirImpl(&GetSystemDirectoryW, "GetSystemDirectory");
}

tstring getEnvVariable(const tstring& name) {
    return getEnvVariableImpl(name, nullptr);
}

tstring getEnvVariable(const std::nothrow_t&, const tstring& name, const tstring& defaultValue) {
    bool notAvailable = false;
    const tstring value = getEnvVariableImpl(name, &notAvailable);
    return notAvailable ? defaultValue : value;
}

void setEnvVariable(const tstring& name, const tstring& value) {
    if (!SetEnvironmentVariableW(name.c_str(), value.c_str())) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetEnvironmentVariableW),
                           L"SetEnvironmentVariable(", name, L", ", value, L") failed");
    }
}

bool setEnvVariable(const std::nothrow_t&, const tstring& name, const tstring& value) {
    return SetEnvironmentVariableW(name.c_str(), value.c_str()) != FALSE;
}

void removeEnvVariable(const tstring& name) {
    if (!SetEnvironmentVariableW(name.c_str(), nullptr) &&
        threadLastError() != ERROR_ENVVAR_NOT_FOUND) {
        throw lastSysError(THIS_LOCATION, functionAddress(&SetEnvironmentVariableW),
                           L"SetEnvironmentVariable(", name, L", NULL) failed");
    }
}

} // namespace SysInfo
