#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Executor.h"
#include "Log.h"
#include "tstrings.h"

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const tstring& path() const { return root; }
    // root joined with a relative path.
    tstring operator/(const tstring& relative) const;
    // Writes the bytes exactly as given, creating parent directories.
    tstring writeFile(const tstring& relative, const std::string& bytes) const;
    tstring makeDir(const tstring& relative) const;

private:
    tstring root;
};

// Sets (or, with nullopt, unsets) an environment variable of this process and
// restores its previous state at the end of the scope.
class ScopedEnvVariable {
public:
    ScopedEnvVariable(const tstring& name, const std::optional<tstring>& value);
    ~ScopedEnvVariable();
    ScopedEnvVariable(const ScopedEnvVariable&) = delete;
    ScopedEnvVariable& operator=(const ScopedEnvVariable&) = delete;

private:
    tstring name;
    std::optional<tstring> previous;
};

std::optional<tstring> readEnvVariable(const tstring& name);

// The bytes of a file; empty when there is none.
std::string readFile(const tstring& path);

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

// Makes a directory the process's current directory for its lifetime and the
// previous one current again at its end.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const tstring& dir);
    ~ScopedCurrentDirectory();
    ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
    ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

private:
    tstring previous;
};

// Keeps a copy of every event it receives.
class RecordingLogAppender : public LogAppender {
public:
    void append(const LogRecord& record) override { records.push_back(record); }
    std::vector<tstring> messages() const;
    std::vector<tstring> messages(LogLevel level) const;
    std::vector<LogRecord> records;
};

// Makes a sink current for its lifetime.
class ScopedLogAppender {
public:
    explicit ScopedLogAppender(LogAppender& sink);
    ~ScopedLogAppender();
    ScopedLogAppender(const ScopedLogAppender&) = delete;
    ScopedLogAppender& operator=(const ScopedLogAppender&) = delete;

private:
    LogAppender& previous;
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


// CR LF to LF, as text written by a Windows program is compared.
std::string withoutCarriageReturns(const std::string& text);

} // namespace testsupport
