#include "Executor.h"

#include <stdexcept>
#include <vector>

#include "Log.h"
#include "WinErrorHandling.h"

namespace {

// The longest command line CreateProcessW accepts, its terminating null included.
constexpr std::size_t maxCommandLineSize = 32767;

// A child that could not be put into its job must not run outside it, and a
// suspended one would never be resumed by anybody: end it and let go of it.
void abandonChild(OwnedHandle& process, OwnedHandle& thread) {
    TerminateProcess(process.get(), 1);
    thread.reset();
    process.reset();
}

} // namespace

Executor::Executor(const tstring& programPath) : programPath(programPath) {}

Executor& Executor::setVisible(bool value) {
    visible = value;
    return *this;
}

Executor& Executor::setInheritHandles(bool value) {
    inheritHandles = value;
    return *this;
}

Executor& Executor::setSuspended(bool value) {
    suspended = value;
    return *this;
}

Executor& Executor::setJobObject(HANDLE value) {
    job = value;
    return *this;
}

Executor& Executor::setOnProcessCreated(const ProcessCreatedCallback& value) {
    onProcessCreated = value;
    return *this;
}

Executor& Executor::addArg(const tstring& arg) {
    arguments.push_back(arg);
    return *this;
}

// The child splits its command line the way CommandLineToArgvW does: blanks and tabs
// separate elements outside double quotes; 2n backslashes before a double quote give
// n backslashes and the quote delimits, 2n+1 give n backslashes and a literal quote;
// backslashes anywhere else are literal.
tstring Executor::quoteArgument(const tstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == tstring::npos) {
        return arg;
    }
    tstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            quoted.append(2 * backslashes + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        quoted.push_back(c);
        backslashes = 0;
    }
    // Backslashes before the closing quote must not escape it.
    quoted.append(2 * backslashes, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

tstring Executor::buildCommandLine() const {
    tstring_list elements{quoteArgument(programPath)};
    for (const tstring& arg : arguments) {
        elements.push_back(quoteArgument(arg));
    }
    return tstrings::join(elements, L" ");
}

tstring Executor::describeStart(const tstring& commandLine) const {
    tstrings::TextBuilder description;
    description << L"CreateProcess";
    if (suspended) {
        description << L"[suspended]";
    }
    if (visible) {
        description << L"[visible]";
    }
    if (inheritHandles) {
        description << L"[inherit]";
    }
    description << L"(" << programPath << L", " << commandLine << L")";
    return description.tstr();
}

OwnedHandle Executor::startProcess(OwnedHandle* threadHandle) const {
    const tstring commandLine = buildCommandLine();
    // Refused, not started: a child that gets only part of its arguments might run
    // with them.
    if (commandLine.size() + 1 > maxCommandLineSize) {
        throw LxError<std::runtime_error>(
            tstrings::TextBuilder() << L"Cannot start " << programPath << L": its command line has "
                                    << commandLine.size() + 1
                                    << L" characters with the terminating null, more than the "
                                       L"system's limit of "
                                    << maxCommandLineSize,
            THIS_LOCATION);
    }
    std::vector<wchar_t> commandLineBuffer(commandLine.begin(), commandLine.end());
    commandLineBuffer.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION created{};

    DWORD flags = suspended ? CREATE_SUSPENDED : 0;
    if (!visible) {
        flags |= CREATE_NO_WINDOW;
        startup.dwFlags |= STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }

    const tstring description = describeStart(commandLine);
    if (!CreateProcessW(programPath.c_str(), commandLineBuffer.data(), nullptr, nullptr,
                        inheritHandles ? TRUE : FALSE, flags, nullptr, nullptr, &startup,
                        &created)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&CreateProcessW), description,
                           L" failed");
    }
    OwnedHandle process(created.hProcess);
    OwnedHandle thread(created.hThread);
    logTrace(THIS_LOCATION, description, L" succeeded; PID=", created.dwProcessId);

    if (job) {
        logTrace(THIS_LOCATION, L"AssignProcessToJobObject(PID=", created.dwProcessId, L")");
        if (!AssignProcessToJobObject(job, process.get())) {
            const auto error =
                lastSysError(THIS_LOCATION, functionAddress(&AssignProcessToJobObject),
                             L"AssignProcessToJobObject() failed");
            abandonChild(process, thread);
            throw error;
        }
    }

    if (threadHandle) {
        *threadHandle = std::move(thread);
    }

    if (onProcessCreated) {
        onProcessCreated(process.get());
    }
    return process;
}

DWORD Executor::execAndWaitForExit() const {
    // Declared in this order so that the process handle is closed before the thread's.
    OwnedHandle thread;
    const OwnedHandle process = startProcess(&thread);

    if (suspended) {
        logTrace(THIS_LOCATION, L"ResumeThread()");
        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            throw lastSysError(THIS_LOCATION, functionAddress(&ResumeThread),
                               L"ResumeThread() failed");
        }
    }

    if (WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
        throw lastSysError(THIS_LOCATION, functionAddress(&WaitForSingleObject),
                           L"WaitForSingleObject() failed");
    }

    DWORD exitCode = 0;
    if (!GetExitCodeProcess(process.get(), &exitCode)) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetExitCodeProcess),
                           L"GetExitCodeProcess() failed");
    }

    const DWORD processId = GetProcessId(process.get());
    if (processId == 0) {
        throw lastSysError(THIS_LOCATION, functionAddress(&GetProcessId),
                           L"GetProcessId() failed.");
    }

    logTrace(THIS_LOCATION, L"Process with PID=", processId, L" terminated. Exit code=", exitCode);
    return exitCode;
}
