#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

// The smallest executable the image tool brands, shaped like a launcher as far as the
// tool reads one: the headers of a 64-bit Windows program of the subsystem (2 GUI,
// 3 console) and a resource section of an empty resource directory.
std::string standInExecutable(std::uint16_t subsystem);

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

// The message of the runtime error the action raises; a test failure, and empty, when
// it raises none.
std::string raisedMessage(const std::function<void()>& action);

// The bytes of a file; empty when there is none.
std::string readFile(const tstring& path);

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

// An event as the logger makes one, with a value in every field: the log tests'
// example of what a sink receives.
LogRecord exampleLogRecord();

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

// CR LF to LF, as text written by a Windows program is compared.
std::string withoutCarriageReturns(const std::string& text);

// The text's lines, split at LF; a last line without LF counts, an empty text has none.
std::vector<std::string> splitLines(const std::string& text);

} // namespace testsupport
