#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

#include "Executor.h"
#include "TestSupport.h"
#include "UniqueHandle.h"
#include "tstrings.h"

namespace testsupport {

// What tests of Windows parts need besides the portable support: processes, the
// build's files, the DLL search.

// An inheritable handle of a file, for a child to get: GENERIC_READ reads an existing
// file from the start, GENERIC_WRITE writes an empty one. Raises when it cannot be opened.
OwnedHandle inheritableFile(const tstring& path, DWORD access);

// What the system's own message table says for an error code, without the line end
// and the full stop it ends with: the words differ between Windows, its languages and
// Wine, so a test takes them from the system it runs on.
tstring systemDescriptionOf(unsigned long errorCode);

// Points the process's DLL search at a directory (SetDllDirectoryW), as the launcher
// does for a runtime's libraries, and back to the default at the end of the scope.
class ScopedDllDirectory {
public:
    explicit ScopedDllDirectory(const tstring& dir);
    ~ScopedDllDirectory();
    ScopedDllDirectory(const ScopedDllDirectory&) = delete;
    ScopedDllDirectory& operator=(const ScopedDllDirectory&) = delete;
};

// The directory of the running test executable (build/bin), where every
// executable and DLL of the build is.
tstring binDir();
// A file of the build: binDir() joined with the name.
tstring builtFile(const tstring& name);

struct ProcessResult {
    unsigned long exitCode = 0;
    std::string out;
    std::string err;
};

// The environment a child process starts with: name to value, exactly.
using Environment = std::map<tstring, tstring>;

// This process's environment as a map, for tests that change a copy of it.
Environment currentEnvironment();

// The environment as CreateProcessW takes it (CREATE_UNICODE_ENVIRONMENT).
std::vector<wchar_t> environmentBlock(const Environment& environment);

// What a child gets as its standard input, output and error; inheritable handles.
struct StandardHandles {
    HANDLE input;
    HANDLE output;
    HANDLE error;
};

// Starts a program with the given arguments (quoted for CommandLineToArgvW), standard
// handles and, when given, exactly that environment; returns its process handle.
OwnedHandle startProcess(const tstring& program, const tstring_list& args,
                         const std::optional<Environment>& environment,
                         const StandardHandles& handles);

// Waits for the process to end, ending it when it takes longer than timeoutMs, and
// returns its exit code.
unsigned long waitForExit(const OwnedHandle& process, unsigned long timeoutMs = 30000);

// Waits up to timeoutMs for the process of that id to end. True when it ended (or is
// gone already), false when it still runs.
bool waitForProcessEnd(unsigned long processId, unsigned long timeoutMs);

// Starts a program with the given arguments (quoted for CommandLineToArgvW) and,
// when given, exactly that environment; waits for it (at most timeoutMs) and
// returns its exit code and what it wrote to standard output and error. Without a
// working directory the program starts in this process's.
ProcessResult runProcess(const tstring& program, const tstring_list& args,
                         const std::optional<Environment>& environment = std::nullopt,
                         unsigned long timeoutMs = 30000, const tstring& workingDirectory = {});

// The same with the command line exactly as given.
ProcessResult runCommandLine(const tstring& program, const tstring& commandLine,
                             const std::optional<Environment>& environment = std::nullopt,
                             unsigned long timeoutMs = 30000);

// The same with the given bytes on the program's standard input, which ends after them.
ProcessResult runProcessWithInput(const tstring& program, const tstring_list& args,
                                  const std::optional<Environment>& environment,
                                  const std::string& input);

} // namespace testsupport
