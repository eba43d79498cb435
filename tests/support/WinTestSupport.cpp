/*
 * Runs programs for tests and collects their exit code and output, with helpers for environments,
 * inheritable files and system error texts. A run quotes its arguments, starts the child with
 * pipes as its standard output and error, and empties those pipes until the child ends or its time
 * is up. The whole run is wrapped in a retry, so a repeat begins with new pipes. OwnedHandle
 * objects own the handles, and the parent gives up its copies of the child's output ends once the
 * child has started.
 */
#include "WinTestSupport.h"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "Executor.h"
#include "ProgramStart.h"
#include "UniqueHandle.h"

namespace testsupport {

namespace {

// Appends what the pipe holds at the moment, without waiting for more.
void readAvailable(HANDLE pipe, std::string& into) {
    DWORD available = 0;
    // ReadFile would block on an empty pipe, so the peek first asks how much is there and no more
    // than that is read. The peek fails once the pipe is empty and its write ends are closed,
    // which also ends the loop.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        std::string buffer(available, '\0');
        DWORD n = 0;
        if (!ReadFile(pipe, buffer.data(), available, &n, nullptr)) {
            return;
        }
        into.append(buffer.data(), n);
    }
}

// An anonymous pipe of which the child inherits one end.
struct Pipe {
    enum class ChildEnd { Read, Write };

    OwnedHandle read;
    OwnedHandle write;
    explicit Pipe(ChildEnd childEnd = ChildEnd::Write) {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(read.put(), write.put(), &inheritable, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        // Both ends are created inheritable and the parent's is then withdrawn. A child that
        // inherited the write end of its own standard input would keep that pipe open and never
        // see the end of the input.
        const OwnedHandle& ownEnd = childEnd == ChildEnd::Write ? read : write;
        SetHandleInformation(ownEnd.get(), HANDLE_FLAG_INHERIT, 0);
    }
};

tstring quotedCommandLine(const tstring& program, const tstring_list& args) {
    // The program comes first because the started program takes the first word of its command line
    // as argv[0].
    tstring commandLine = Executor::quoteArgument(program);
    for (const tstring& arg : args) {
        commandLine += L" " + Executor::quoteArgument(arg);
    }
    return commandLine;
}

// The command line is taken by value because CreateProcessW may write into the buffer it is given.
OwnedHandle startCommandLine(const tstring& program, tstring commandLine,
                             const std::optional<Environment>& environment,
                             const StandardHandles& handles, const tstring& workingDirectory = {}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // With this flag the child uses the three handles below, which have to be inheritable to work
    // there.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles.input;
    startup.hStdOutput = handles.output;
    startup.hStdError = handles.error;

    // Declared outside the condition because the block has to live until createProcess has
    // returned.
    std::vector<wchar_t> block;
    if (environment) {
        block = environmentBlock(*environment);
    }
    PROCESS_INFORMATION process{};
    // The flag says that the block holds wide characters. Without an environment the pointer is
    // null and the child gets a copy of this process's own.
    if (!createProcess(program.c_str(), commandLine.data(), TRUE, CREATE_UNICODE_ENVIRONMENT,
                       environment ? block.data() : nullptr,
                       workingDirectory.empty() ? nullptr : workingDirectory.c_str(), startup,
                       process)) {
        throw std::runtime_error("CreateProcessW failed for a test program (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    // Owned only to be closed at the end of this function; closing it does not affect the running
    // thread.
    const OwnedHandle thread(process.hThread);
    return OwnedHandle(process.hProcess);
}

// Starts the program with standard output and error on pipes and collects what it
// writes there.
ProcessResult runCollectingOutput(const tstring& program, const tstring& commandLine,
                                  const std::optional<Environment>& environment,
                                  HANDLE standardInput, unsigned long timeoutMs,
                                  const tstring& workingDirectory = {}) {
    Pipe out;
    Pipe err;
    const OwnedHandle child =
        startCommandLine(program, commandLine, environment,
                         {standardInput, out.write.get(), err.write.get()}, workingDirectory);
    // The child holds its own copies by now. While these stayed open, the pipes could not report
    // that the last writer is gone.
    out.write.reset();
    err.write.reset();

    // The output is collected while the program runs and once more when it has ended,
    // not up to the end of the pipes: a process the program starts may keep the write
    // ends open for longer (Wine's desktop process, started by the first program that
    // uses windows, inherits that program's standard handles and outlives it).
    ProcessResult result;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        readAvailable(out.read.get(), result.out);
        readAvailable(err.read.get(), result.err);
        // The wait doubles as the pause between two reads. Emptying the pipes about every 10 ms
        // keeps a child that writes a lot from blocking on a full pipe.
        if (WaitForSingleObject(child.get(), 10) != WAIT_TIMEOUT) {
            break;
        }
        if (GetTickCount64() >= deadline) {
            TerminateProcess(child.get(), 0xDEAD);
            // TerminateProcess only requests the end, so this wait makes sure that the exit code
            // read below is the final one. A run that timed out shows 0xDEAD, which is 57005.
            WaitForSingleObject(child.get(), INFINITE);
            break;
        }
    }
    // Picks up what the child wrote between the last read in the loop and its end.
    readAvailable(out.read.get(), result.out);
    readAvailable(err.read.get(), result.err);
    GetExitCodeProcess(child.get(), &result.exitCode);
    return result;
}

// Runs the program again when it failed because Wine refused it a start of its own (the
// launcher's restart), which a start a moment later survives; each new run is said on
// standard error. The result of the last run stands.
template <typename Run>
ProcessResult rerunWhenWineRefusedAStart(const tstring& program, const Run& run) {
    constexpr int runs = 3;
    for (int attempt = 1;; ++attempt) {
        ProcessResult result = run();
        // Only a failed run whose error text shows the refusal is repeated; the third result is
        // returned whatever it is. The program may thus run up to three times, each with its own
        // full timeout, and has to tolerate that.
        if (result.exitCode == 0 || !reportsARefusedStart(result.err) || attempt == runs) {
            return result;
        }
        std::fprintf(stderr,
                     "%s failed: Wine refused it a start with ERROR_INTERNAL_ERROR (1359); "
                     "running it again (run %d of %d)\n",
                     tstrings::toUtf8(program).c_str(), attempt + 1, runs);
        std::fflush(stderr);
    }
}

} // namespace

// Each entry ends with a NUL and one more NUL ends the block: A=1 and B=2 become "A=1\0B=2\0\0".
std::vector<wchar_t> environmentBlock(const Environment& environment) {
    std::vector<wchar_t> block;
    for (const auto& [name, value] : environment) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(L'=');
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

ScopedDllDirectory::ScopedDllDirectory(const tstring& dir) {
    if (!SetDllDirectoryW(dir.c_str())) {
        throw std::runtime_error("SetDllDirectoryW failed");
    }
}

ScopedDllDirectory::~ScopedDllDirectory() {
    // Null brings back the default search order, not a directory set earlier, so these scopes are
    // not meant to be nested.
    SetDllDirectoryW(nullptr);
}

tstring binDir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit is cut and the buffer's size is returned, so only a smaller
        // result is complete. The buffer then doubles, from 260 to 520 characters and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return std::filesystem::path(path).parent_path().wstring();
}

tstring builtFile(const tstring& name) {
    return binDir() + L"\\" + name;
}

Environment currentEnvironment() {
    Environment environment;
    const UniqueEnvironmentBlock block(GetEnvironmentStringsW());
    // The entries lie one after another, each ended by a NUL, and an empty one marks the end.
    for (const wchar_t* entry = block.get(); *entry; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        // Entries such as "=C:=C:\dir" keep their leading "=" in the name.
        const auto equals = text.find(L'=', 1);
        if (equals != std::wstring::npos) {
            environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    return environment;
}

// Returns as soon as the program has started, without collecting output or repeating a refused
// start. The caller owns the process handle and can pass it to waitForExit.
OwnedHandle startProcess(const tstring& program, const tstring_list& args,
                         const std::optional<Environment>& environment,
                         const StandardHandles& handles) {
    return startCommandLine(program, quotedCommandLine(program, args), environment, handles);
}

// A program still running after the timeout is ended, and its exit code is then 0xDEAD.
unsigned long waitForExit(const OwnedHandle& process, unsigned long timeoutMs) {
    if (WaitForSingleObject(process.get(), timeoutMs) == WAIT_TIMEOUT) {
        TerminateProcess(process.get(), 0xDEAD);
        WaitForSingleObject(process.get(), INFINITE);
    }
    DWORD exitCode = 0;
    GetExitCodeProcess(process.get(), &exitCode);
    return exitCode;
}

ProcessResult runProcess(const tstring& program, const tstring_list& args,
                         const std::optional<Environment>& environment, unsigned long timeoutMs,
                         const tstring& workingDirectory) {
    return rerunWhenWineRefusedAStart(program, [&] {
        return runCollectingOutput(program, quotedCommandLine(program, args), environment,
                                   GetStdHandle(STD_INPUT_HANDLE), timeoutMs, workingDirectory);
    });
}

ProcessResult runCommandLine(const tstring& program, const tstring& commandLine,
                             const std::optional<Environment>& environment,
                             unsigned long timeoutMs) {
    return rerunWhenWineRefusedAStart(program, [&] {
        // The command line goes through unquoted, so a test can pass text that quotedCommandLine
        // would not produce.
        return runCollectingOutput(program, commandLine, environment,
                                   GetStdHandle(STD_INPUT_HANDLE), timeoutMs);
    });
}

ProcessResult runProcessWithInput(const tstring& program, const tstring_list& args,
                                  const std::optional<Environment>& environment,
                                  const std::string& input) {
    return rerunWhenWineRefusedAStart(program, [&] {
        // Created inside the lambda because a run uses up the pipe; a repeat needs the input
        // written anew.
        Pipe in(Pipe::ChildEnd::Read);
        DWORD written = 0;
        // The program has not started yet and nothing reads, so the input has to fit in the pipe's
        // buffer.
        if (!WriteFile(in.write.get(), input.data(), static_cast<DWORD>(input.size()), &written,
                       nullptr) ||
            written != input.size()) {
            throw std::runtime_error("cannot write a test program's standard input");
        }
        // Closing the write end lets the program reach the end of its input instead of waiting for
        // more.
        in.write.reset();
        return runCollectingOutput(program, quotedCommandLine(program, args), environment,
                                   in.read.get(), 30000);
    });
}

bool waitForProcessEnd(unsigned long processId, unsigned long timeoutMs) {
    const OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, processId));
    // An id that cannot be opened counts as ended, as with a process that is already gone.
    return !process || WaitForSingleObject(process.get(), timeoutMs) != WAIT_TIMEOUT;
}

// An inheritable handle of a file: read from the start, or written from an empty file.
OwnedHandle inheritableFile(const tstring& path, DWORD access) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Only exactly GENERIC_READ opens an existing file; any other access creates the file or
    // empties it. Sharing both ways lets a test open the file while a child still holds the
    // handle.
    const HANDLE file = CreateFileW(
        path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
        access == GENERIC_READ ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with this value and not with null, so it is checked before an
    // OwnedHandle takes it.
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot open " + tstrings::toUtf8(path));
    }
    return OwnedHandle(file);
}

tstring systemDescriptionOf(unsigned long errorCode) {
    UniqueLocalMemory<wchar_t> text;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the
    // pointer argument, hence the cast. IGNORE_INSERTS leaves marks such as %1 in place, as no
    // values are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, errorCode, 0, reinterpret_cast<wchar_t*>(text.put()), 0, nullptr);
    if (length == 0) {
        throw std::runtime_error("the system has no text for error " + std::to_string(errorCode));
    }
    tstring description(text.get(), length);
    // Cuts the trailing line end, spaces and full stop: "Access is denied.\r\n" becomes "Access is
    // denied". If nothing else is left, npos + 1 is 0 and the whole text goes.
    description.erase(description.find_last_not_of(L" \r\n.") + 1);
    return description;
}

} // namespace testsupport
