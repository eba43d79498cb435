#pragma once

#include <windows.h>

#include <functional>

#include "UniqueHandle.h"
#include "tstrings.h"

// Starts one child process with a set of options and waits for it.
class Executor {
public:
    using ProcessCreatedCallback = std::function<void(HANDLE process)>;

    explicit Executor(const tstring& programPath);

    // The child gets a window; otherwise it has no console window and its first
    // window is hidden.
    Executor& setVisible(bool value);
    // The child inherits the launcher's inheritable handles.
    Executor& setInheritHandles(bool value);
    // The child is created suspended and resumed by execAndWaitForExit().
    Executor& setSuspended(bool value);
    // The child is assigned to this job; the Executor never closes it.
    Executor& setJobObject(HANDLE value);
    // Called with the child's process handle once it is in its job, before a
    // suspended child has run.
    Executor& setOnProcessCreated(const ProcessCreatedCallback& value);
    Executor& addArg(const tstring& arg);

    // Starts the child and returns its process handle. The primary thread's handle
    // goes to threadHandle when it is given and is closed otherwise.
    OwnedHandle startProcess(OwnedHandle* threadHandle = nullptr) const;

    // Starts the child, waits for it to end and returns its exit code.
    DWORD execAndWaitForExit() const;

    // One command-line element, quoted so that CommandLineToArgvW in the child gives
    // it back unchanged. Elements without blanks, tabs and double quotes stay bare.
    static tstring quoteArgument(const tstring& arg);

private:
    tstring buildCommandLine() const;
    tstring describeStart(const tstring& commandLine) const;

    bool visible = false;
    bool inheritHandles = false;
    bool suspended = false;
    HANDLE job = nullptr;
    tstring_list arguments;
    tstring programPath;
    ProcessCreatedCallback onProcessCreated;
};
