/*
 * Answers questions about the running process: its arguments, its executable's path, its module
 * handle and its environment variables. Arguments are read afresh from /proc on each call and
 * split as bytes, then converted to wide text; two functions share that split so that their
 * positions agree. Environment names and values cross to the C library as UTF-8. Most failures
 * become exceptions, while the std::nothrow overloads answer with a default or false.
 */
#include "SysInfo.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "ErrorHandling.h"

// The host build's answers: the program's own files under /proc, the environment of
// the C library. The code of the host build is linked into its executables, so the
// current module is the executable.

namespace {

// Reads to the end of the stream instead of asking for a size, which /proc files report as 0. A
// file that cannot be opened gives an empty string.
std::string readProcFile(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The arguments as the kernel keeps them, bytes that end at a NUL each.
std::vector<std::string> commandArgBytes(SysInfo::ProgramName programName) {
    const std::string commandLine = readProcFile("/proc/self/cmdline");
    std::vector<std::string> args;
    // An empty argument is kept, and the NUL that ends the last one starts no further argument:
    // "a", NUL, NUL, "b", NUL gives "a", "" and "b". Last bytes without a NUL still form an
    // argument.
    for (std::size_t start = 0; start < commandLine.size();) {
        const std::size_t end = commandLine.find('\0', start);
        const std::size_t length = (end == std::string::npos ? commandLine.size() : end) - start;
        args.push_back(commandLine.substr(start, length));
        start += length + 1;
    }
    if (programName == SysInfo::ProgramName::LeaveOut && !args.empty()) {
        args.erase(args.begin());
    }
    return args;
}

std::string environmentName(const tstring& name) {
    return tstrings::toUtf8(name);
}

} // namespace

namespace SysInfo {

// An argument that is not well-formed UTF-8 becomes an empty string but keeps its place;
// getCommandArgsNotText tells it from one that was really empty.
tstring_list getCommandArgs(ProgramName programName) {
    tstring_list args;
    for (const std::string& arg : commandArgBytes(programName)) {
        args.push_back(tstrings::fromUtf8(arg));
    }
    return args;
}

// Finds arguments that have bytes yet convert to nothing, the sign of malformed UTF-8. The
// positions index the list getCommandArgs returns for the same programName: with LeaveOut, 0 is
// the first argument after the program's name.
std::vector<std::size_t> getCommandArgsNotText(ProgramName programName) {
    const std::vector<std::string> args = commandArgBytes(programName);
    std::vector<std::size_t> positions;
    for (std::size_t index = 0; index < args.size(); ++index) {
        if (!args[index].empty() && tstrings::fromUtf8(args[index]).empty()) {
            positions.push_back(index);
        }
    }
    return positions;
}

// Uses the address of this very function to find the loaded object that contains it; the handle is
// that object's base address. It is not a handle from dlopen, so it must not be given to dlsym or
// dlclose.
HINSTANCE__* getCurrentModuleHandle() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&getCurrentModuleHandle), &info)) {
        throw LxError<std::runtime_error>("dladdr() failed", THIS_LOCATION);
    }
    return static_cast<HINSTANCE__*>(info.dli_fbase);
}

tstring getCurrentModulePath() {
    return getExecutablePath();
}

// The kernel keeps this link to the running file, so the answer depends neither on the first
// argument nor on the current directory. A path that is not well-formed UTF-8 gives an empty
// string without an exception.
tstring getExecutablePath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        throw LxError<std::runtime_error>("readlink(/proc/self/exe) failed: " + error.message(),
                                          THIS_LOCATION);
    }
    return tstrings::fromUtf8(executable.native());
}

tstring getSystemDirectory() {
    throw LxError<std::runtime_error>("The host has no Windows system directory", THIS_LOCATION);
}

// Only an unset variable throws; one set to nothing returns an empty string, and so does a value
// that is not well-formed UTF-8.
tstring getEnvVariable(const tstring& name) {
    const char* const value = std::getenv(environmentName(name).c_str());
    if (!value) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder() << L"getenv(" << name
                                                                  << L") failed. Variable not set",
                                          THIS_LOCATION);
    }
    return tstrings::fromUtf8(value);
}

// The default stands in only for an unset variable, not for one that is set but empty.
tstring getEnvVariable(const std::nothrow_t&, const tstring& name, const tstring& defaultValue) {
    const char* const value = std::getenv(environmentName(name).c_str());
    return value ? tstrings::fromUtf8(value) : defaultValue;
}

void setEnvVariable(const tstring& name, const tstring& value) {
    if (!setEnvVariable(std::nothrow, name, value)) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"setenv(" << name << L", " << value << L") failed: "
                                    << tstrings::fromUtf8(lastRuntimeErrorText()),
            THIS_LOCATION);
    }
}

// The final 1 makes setenv replace an existing value. An empty value leaves the variable set,
// unlike removeEnvVariable; an empty name or one containing "=" is refused and gives false.
bool setEnvVariable(const std::nothrow_t&, const tstring& name, const tstring& value) {
    return ::setenv(environmentName(name).c_str(), tstrings::toUtf8(value).c_str(), 1) == 0;
}

// Removing a variable that is not set succeeds; a name that setenv would refuse throws here.
void removeEnvVariable(const tstring& name) {
    if (::unsetenv(environmentName(name).c_str()) != 0) {
        throw LxError<std::runtime_error>(tstrings::TextBuilder()
                                              << L"unsetenv(" << name << L") failed: "
                                              << tstrings::fromUtf8(lastRuntimeErrorText()),
                                          THIS_LOCATION);
    }
}

} // namespace SysInfo
